#include "picturereader.h"

#include "base/failure.h"
#include "pictures/decodechild.h"
#include "pictures/picturedecoder.h"
#include "storage/regularfile.h"

#include <QFile>
#include <QImage>
#include <QSize>

using namespace Qt::StringLiterals;

bool readPicture(const QString &path, const QSize &visibleSize, QImage &picture, QString *errorString)
{
    if (path.isEmpty()) {
        picture = QImage();
        return true;
    }

    // No file system takes a longer path; refused here, it costs nothing to try.
    constexpr qsizetype longestPath = 4096;
    if (path.size() > longestPath)
        return fail(errorString, u"The path is longer than %1 characters."_s.arg(longestPath));

    QFile file;
    if (openRegularFile(path, file, errorString) != RegularFileOpen::Opened)
        return false;

    const QSize shown = visibleSize.expandedTo(QSize(1, 1));
    const auto decode = [&file, shown](QImage &image, QString *reason) {
        if (!decodePicture(file, shown, image, reason))
            return false;
        // A format that could not say its size beforehand is decoded whole.
        if (image.width() > shown.width() || image.height() > shown.height())
            image = image.copy(QRect(QPoint(0, 0), shown));
        return true;
    };
    return decodeInChild(decode, int(file.handle()), shown, DecodeBounds(), picture, errorString);
}
