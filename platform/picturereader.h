#pragma once

#include <QString>

class QImage;
class QSize;

// Reads the picture at path as the clock's background. Only the part that a window of visibleSize shows
// from its top-left corner is decoded, so a large photo costs no more than a small one where the format
// allows it. The empty path gives the null image. On failure returns false with the reader's reason.
bool readPicture(const QString &path, const QSize &visibleSize, QImage &picture, QString *errorString);
