#include "shownpartreader.h"

#include "base/failure.h"
#include "imagereaders/gifrows.h"
#include "imagereaders/jpegcutreader.h"
#include "imagereaders/pngrows.h"
#include "imagereaders/tiffrows.h"
#include "imagereaders/webpcrop.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

namespace {

// Formats that cannot decode a part alone are decoded whole and then cut. Qt's own limit of 128 MB
// refuses a photo of 8000x6000; this one lets a photo of 120 megapixels through, while a file that claims
// much more is refused from its header, before anything is allocated.
constexpr int wholeDecodeLimitMegabytes = 512;

bool readWithQt(QFile &file, const QSize &visibleSize, QImage &picture, QString *errorString)
{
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

ReadResult readJpegCut(QFile &file, const QSize &visibleSize, QImage &picture, QString *errorString)
{
    if (!file.peek(2).startsWith("\xFF\xD8"))
        return ReadResult::NotHandled;
    const std::optional<JpegFrameCut> cut = jpegFrameCut(
        [&file](qint64 offset, qsizetype length) {
            return file.seek(offset) ? file.read(length) : QByteArray();
        },
        visibleSize.height());
    if (!file.seek(0) || !cut)
        return ReadResult::NotHandled;
    return readCutJpeg(file, *cut, visibleSize, picture, errorString);
}

} // namespace

bool readShownPart(QFile &file, const QSize &visibleSize, const WidenBounds &widen, QImage &picture,
                   QString *errorString)
{
    using Reader = std::function<ReadResult()>;
    const Reader readers[] = {
        [&] { return readPngRows(file, visibleSize, widen, picture, errorString); },
        [&] { return readGifRows(file, visibleSize, picture, errorString); },
        [&] { return readTiffRows(file, visibleSize, widen, picture, errorString); },
        [&] { return readWebpCrop(file, visibleSize, widen, picture, errorString); },
        [&] { return readJpegCut(file, visibleSize, picture, errorString); },
    };
    for (const Reader &read : readers) {
        if (!file.seek(0))
            return fail(errorString, file.errorString());
        switch (read()) {
        case ReadResult::Read:
            return true;
        case ReadResult::Failed:
            return false;
        case ReadResult::NotHandled:
            break;
        }
    }
    if (!file.seek(0))
        return fail(errorString, file.errorString());
    return readWithQt(file, visibleSize, picture, errorString);
}
