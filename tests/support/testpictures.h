#pragma once

#include <QImage>
#include <QTemporaryDir>

namespace TestFiles {

// A picture of one colour, saved in the format its name ends in.
inline QString pictureFile(const QTemporaryDir &dir, const QString &name, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace TestFiles
