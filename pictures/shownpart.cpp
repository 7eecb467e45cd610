#include "shownpart.h"

#include "base/failure.h"
#include "pictures/patcheddevice.h"
#include "pictures/pngtopreader.h"
#include "pictures/toprowscut.h"
#include "pictures/webptopreader.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

namespace {

// Formats that cannot decode a part alone are decoded whole and then cut. Qt's own limit of 128 MB
// refuses a photo of 8000x6000; this one lets a photo of 120 megapixels through (see decodeBudget()),
// while a file that claims much more is refused from its header, before anything is allocated.
constexpr int wholeDecodeLimitMegabytes = 512;

// libjpeg reports the rest of each scan that the decode of a cut JPEG passes over as extraneous bytes: the
// first warning of that decode, and so the only one that it prints. This drops that one and passes on any
// other, while it lives; the decoding child decodes one picture at a time.
class SkippedScanWarningFilter
{
public:
    SkippedScanWarningFilter() { s_previous = qInstallMessageHandler(&filter); }
    ~SkippedScanWarningFilter() { qInstallMessageHandler(s_previous); }
    Q_DISABLE_COPY_MOVE(SkippedScanWarningFilter)

private:
    static void filter(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (!isSkippedScanWarning(message) && s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

bool readShownPart(QIODevice &device, const QSize &visibleSize, QImage &image, QString *errorString)
{
    // The file comes as an open descriptor without its name, so the reader knows the format by the content.
    QImageReader reader(&device);
    reader.setAllocationLimit(wholeDecodeLimitMegabytes);
    const QSize size = reader.size();
    if (size.isValid())
        reader.setClipRect(QRect(QPoint(0, 0), visibleSize).intersected(QRect(QPoint(0, 0), size)));
    image = reader.read();
    return !image.isNull() || fail(errorString, reader.errorString());
}

} // namespace

bool decodeShownPart(QFile &file, const QSize &visibleSize, QImage &picture, QString *errorString)
{
    switch (readPngTop(file, visibleSize, picture, errorString)) {
    case TopRowsResult::Read:
        return true;
    case TopRowsResult::Failed:
        return false;
    case TopRowsResult::NotHandled:
        break;
    }
    if (!file.seek(0))
        return fail(errorString, file.errorString());
    switch (readWebpTop(file, visibleSize, picture, errorString)) {
    case TopRowsResult::Read:
        return true;
    case TopRowsResult::Failed:
        return false;
    case TopRowsResult::NotHandled:
        break;
    }

    const ReadAt readAt = [&file](qint64 offset, qsizetype length) {
        return file.seek(offset) ? file.read(length) : QByteArray();
    };
    const std::optional<QByteArray> gifTop = interlacedGifTop(readAt, visibleSize.height());
    const std::optional<TopRowsCut> cut = gifTop ? std::nullopt : cutToTopRows(readAt, visibleSize.height());
    if (!file.seek(0))
        return fail(errorString, file.errorString());

    QImage image;
    if (gifTop) {
        QBuffer top;
        top.setData(*gifTop);
        if (!top.open(QIODevice::ReadOnly) || !readShownPart(top, visibleSize, image, errorString))
            return false;
    } else if (cut) {
        PatchedDevice patched(file, cut->patches);
        if (!patched.open(QIODevice::ReadOnly))
            return fail(errorString, patched.errorString());
        const SkippedScanWarningFilter filter;
        if (!readShownPart(patched, visibleSize, image, errorString))
            return false;
    } else if (!readShownPart(file, visibleSize, image, errorString)) {
        return false;
    }
    // A format that could not say its size beforehand is decoded whole.
    if (image.width() > visibleSize.width() || image.height() > visibleSize.height())
        image = image.copy(QRect(QPoint(0, 0), visibleSize));
    picture = std::move(image);
    return true;
}
