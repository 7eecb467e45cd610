#pragma once

class QFile;
class QImage;
class QSize;
class QString;

// Decodes the picture in file, in this process, as the clock's background. Only the part that a window
// of visibleSize shows from its top-left corner is decoded, where the format allows it, so a large photo
// costs no more than a small one; what a format decodes whole is bounded only by its own limits, which
// is why the clock runs this in a child (see readPicture()). On failure returns false with the reason.
[[nodiscard]] bool decodePicture(QFile &file, const QSize &visibleSize, QImage &picture,
                                 QString *errorString);
