#pragma once

class QFile;
class QImage;
class QSize;
class QString;

// Decodes, in this process, the part of the picture in file that a window of visibleSize shows from its
// top-left corner. Where the format allows it only that part is decoded, so a large photo costs no more
// than a small one; what a format decodes whole is bounded only by its own limits, which is why this runs
// in a confined, bounded child of the decoder process (see DecoderProcess). The picture is at most
// visibleSize. On failure returns false with the reason.
[[nodiscard]] bool decodeShownPart(QFile &file, const QSize &visibleSize, QImage &picture,
                                   QString *errorString);
