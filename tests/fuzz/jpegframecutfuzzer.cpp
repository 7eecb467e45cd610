// The fuzzer over the cut of a JPEG's frame header: whatever the bytes and the rows shown, a cut names the
// two bytes of a frame's height inside the file, claims fewer rows than that frame and at least those
// shown, and the decode through it gives a picture no larger than the window or a refusal with a reason.
// The first two bytes choose the rows shown; the rest is the file.

#include "imagereaders/jpegcutreader.h"
#include "imagereaders/jpegframecut.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int rows = 1 + (data[0] << 8 | data[1]) % 2000;
    QByteArray bytes = QByteArray(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const ReadAt readAt = [&bytes](qint64 offset, qsizetype length) {
        if (offset < 0 || length < 0)
            std::abort();
        return bytes.mid(offset, length);
    };
    const std::optional<JpegFrameCut> cut = jpegFrameCut(readAt, rows);
    if (!cut)
        return 0;
    if (cut->heightAt < 0 || cut->heightAt + 2 > bytes.size())
        std::abort();
    const int height = quint8(bytes.at(cut->heightAt)) << 8 | quint8(bytes.at(cut->heightAt + 1));
    if (cut->height >= height || cut->height < rows)
        std::abort();

    const QSize window(250, rows);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImage picture;
    QString reason;
    const ReadResult result = readCutJpeg(buffer, *cut, window, picture, &reason);
    if (result == ReadResult::Read &&
        (picture.isNull() || picture.width() > window.width() || picture.height() > window.height()))
        std::abort();
    if (result != ReadResult::Read && reason.isEmpty())
        std::abort();
    return 0;
}
