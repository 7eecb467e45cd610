#pragma once

#include <QString>

class QIODevice;
class QImage;
class QSize;

// Reads, from the start of file, only the rows of a PNG that a window of visibleSize shows from its
// top-left corner, so that a large PNG costs no more than a small one; an interlaced one costs about half
// of a whole decode, as its passes are read only until they have completed the rows shown. The picture is
// the same, pixel for pixel, in the same format and colour space, as the same corner of a whole decode by
// Qt.
enum class PngTopResult
{
    Read,
    // The file is a PNG that broke before the visible rows were read; errorString says why.
    Failed,
    // No PNG, no larger than the window, or refused from its header: decode it whole.
    NotHandled
};

[[nodiscard]] PngTopResult readPngTop(QIODevice &file, const QSize &visibleSize, QImage &picture,
                                      QString *errorString);
