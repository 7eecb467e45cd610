#include "shownpart.h"

#include "base/failure.h"
#include "pictures/pngtopreader.h"
#include "pictures/webptopreader.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

namespace {

// Formats that cannot decode a part alone are decoded whole and then cut. Qt's own limit of 128 MB
// refuses a photo of 8000x6000; this one lets a photo of 120 megapixels through (see decodeBudget()),
// while a file that claims much more is refused from its header, before anything is allocated.
constexpr int wholeDecodeLimitMegabytes = 512;

} // namespace

bool decodeShownPart(QFile &file, const QSize &visibleSize, QImage &picture, QString *errorString)
{
    switch (readPngTop(file, visibleSize, picture, errorString)) {
    case PngTopResult::Read:
        return true;
    case PngTopResult::Failed:
        return false;
    case PngTopResult::NotHandled:
        break;
    }
    if (!file.seek(0))
        return fail(errorString, file.errorString());
    switch (readWebpTop(file, visibleSize, picture, errorString)) {
    case WebpTopResult::Read:
        return true;
    case WebpTopResult::Failed:
        return false;
    case WebpTopResult::NotHandled:
        break;
    }

    // The file comes as an open descriptor without its name, so the reader knows the format by the content.
    QImageReader reader(&file);
    reader.setAllocationLimit(wholeDecodeLimitMegabytes);
    const QSize size = reader.size();
    if (size.isValid())
        reader.setClipRect(QRect(QPoint(0, 0), visibleSize).intersected(QRect(QPoint(0, 0), size)));

    QImage image = reader.read();
    if (image.isNull())
        return fail(errorString, reader.errorString());
    // A format that could not say its size beforehand is decoded whole.
    if (image.width() > visibleSize.width() || image.height() > visibleSize.height())
        image = image.copy(QRect(QPoint(0, 0), visibleSize));
    picture = std::move(image);
    return true;
}
