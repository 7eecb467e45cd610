#pragma once

class QFile;
class QImage;
class QSize;
class QString;

// Decodes, with libwebp, only the top rows of a still WebP that a window of visibleSize shows from its
// top-left corner: libwebp stops reading the bitstream below them, so a large photo costs about what a
// small one does. The picture is the same, pixel for pixel, in the same format and colour space, as the
// same corner of a whole decode by Qt's WebP reader.
enum class WebpTopResult
{
    Read,
    // The file is a WebP that libwebp cannot read; errorString says why.
    Failed,
    // No WebP, no larger than the window, or an animation: Qt decodes it whole.
    NotHandled
};

[[nodiscard]] WebpTopResult readWebpTop(QFile &file, const QSize &visibleSize, QImage &picture,
                                        QString *errorString);
