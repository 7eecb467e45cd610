#include "picturereader.h"

#include "pngtopreader.h"

#include <QImage>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace {

// Formats that cannot decode a part alone (interlaced PNG among them) are decoded whole and then cut. Qt's
// own limit of 128 MB refuses a photo of 8000x6000; this one lets such a photo through, while a file that
// claims much more is refused from its header, before anything is allocated.
constexpr int wholeDecodeLimitMegabytes = 256;

} // namespace

bool readPicture(const QString &path, const QSize &visibleSize, QImage &picture, QString *errorString)
{
    if (path.isEmpty()) {
        picture = QImage();
        return true;
    }

    // No file system takes a longer path; refused here, it costs nothing to try.
    constexpr qsizetype longestPath = 4096;
    if (path.size() > longestPath) {
        if (errorString)
            *errorString = u"The path is longer than %1 characters."_s.arg(longestPath);
        return false;
    }

    switch (readPngTop(path, visibleSize, picture, errorString)) {
    case PngTopResult::Read:
        return true;
    case PngTopResult::Failed:
        return false;
    case PngTopResult::NotHandled:
        break;
    }

    QImageReader reader(path);
    reader.setAllocationLimit(wholeDecodeLimitMegabytes);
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
