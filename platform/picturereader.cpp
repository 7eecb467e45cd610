#include "picturereader.h"

#include <QImage>
#include <QImageReader>

bool readPicture(const QString &path, const QSize &visibleSize, QImage &picture, QString *errorString)
{
    if (path.isEmpty()) {
        picture = QImage();
        return true;
    }

    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid())
        reader.setClipRect(QRect(QPoint(0, 0), visibleSize).intersected(QRect(QPoint(0, 0), size)));

    QImage image = reader.read();
    if (image.isNull()) {
        if (errorString)
            *errorString = reader.errorString();
        return false;
    }
    picture = std::move(image);
    return true;
}
