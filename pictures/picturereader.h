#pragma once

#include <QString>

class QImage;
class QSize;

// Reads the picture at path as the clock's background: the part that a window of visibleSize shows from
// its top-left corner. Only a plain file is opened, without waiting; it is decoded in a child process
// (see decodeInChild()), so that whatever the file holds costs the clock at most a short wait. The empty
// path gives the null image. On failure returns false with the reason.
[[nodiscard]] bool readPicture(const QString &path, const QSize &visibleSize, QImage &picture,
                               QString *errorString);
