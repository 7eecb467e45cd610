// The fuzzer over the readers of a picture's top rows, which read a hostile file before Qt does: whatever
// the bytes, as a PNG, a GIF, a TIFF or a WebP, they give a picture no larger than the window, a refusal
// with a reason, or the file back to Qt, and never read or allocate beyond what the bytes and the window
// allow.
//
// The bytes are read as they are, and also made into a PNG of their own: libpng checks the CRC of the
// header, which random bytes never match, so the first bytes choose the header's fields and the window,
// and the rest become the picture data, compressed into IDAT chunks with their CRCs right. So every
// depth and colour type, palettes, transparency and sizes of a few pixels are read, plain and interlaced.

#include "imagereaders/gifrows.h"
#include "imagereaders/pngrows.h"
#include "imagereaders/tiffrows.h"
#include "imagereaders/webpcrop.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QtEndian>
#include <cstdlib>
#include <span>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const QSize window(250, 200);

template <typename Result>
void check(Result result, const QImage &picture, const QString &reason, const QSize &shown)
{
    if (result == Result::Read &&
        (picture.isNull() || picture.width() > shown.width() || picture.height() > shown.height()))
        std::abort();
    if (result == Result::Failed && reason.isEmpty())
        std::abort();
}

const WidenBounds keepBounds = [](const ReadBounds &) {
};

void readAsPng(QByteArray bytes, const QSize &shown)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImage picture;
    QString reason;
    check(readPngRows(buffer, shown, keepBounds, picture, &reason), picture, reason, shown);
}

void readAsGifAndTiff(QByteArray bytes, const QSize &shown)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImage picture;
    QString reason;
    check(readGifRows(buffer, shown, picture, &reason), picture, reason, shown);
    buffer.seek(0);
    check(readTiffRows(buffer, shown, keepBounds, picture, &reason), picture, reason, shown);
}

QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), bytes.data());
    bytes += QByteArray(type, 4) + data;
    const uLong sum = crc32(crc32(0, reinterpret_cast<const Bytef *>(type), 4),
                            reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()));
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(sum), crc.data());
    return bytes + crc;
}

// The colour types with their depths that a PNG may have.
struct Kind
{
    char colourType;
    char bitDepth;
};
constexpr Kind kinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                          {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// Six bytes choose the picture: its width and height (1 to 64), its kind and whether its rows' filters
// are kept as they come, whether it is interlaced, has a tRNS chunk and how large its IDAT chunks are,
// and the window (1 to 32 pixels each way); the rest is its picture data before compression.
constexpr qsizetype fieldBytes = 6;

int channelsOf(char colourType)
{
    return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// Makes every row's filter byte one of the five filters, so that the rows behind the first reach the
// readers; only where asked, as an unknown filter is a damage that they refuse.
void knownFilters(QByteArray &data, quint32 width, quint32 height, int bitsPerPixel, bool interlaced)
{
    struct Pass
    {
        quint32 x0, y0, dx, dy;
    };
    static constexpr Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static constexpr Pass whole[] = {{0, 0, 1, 1}};
    qsizetype at = 0;
    for (const Pass &pass : interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(whole)) {
        const quint32 columns = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
        const quint32 rows = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
        const qsizetype rowBytes = 1 + (qsizetype(columns) * bitsPerPixel + 7) / 8;
        for (quint32 row = 0; columns > 0 && row < rows && at < data.size(); ++row, at += rowBytes)
            data[at] = char(quint8(data[at]) % 5);
    }
}

QByteArray pngOf(const uint8_t *data, size_t size, QSize &shown)
{
    const quint32 width = 1 + data[0] % 64;
    const quint32 height = 1 + data[1] % 64;
    const Kind kind = kinds[(data[2] & 0x7f) % std::size(kinds)];
    const bool filtersAsTheyCome = data[2] & 0x80;
    const bool interlaced = data[3] & 1;
    const bool transparent = data[3] & 2;
    const qsizetype idatSize = 1 + (data[3] >> 2) * 64;
    shown = QSize(1 + data[4] % 32, 1 + data[5] % 32);

    QByteArray header(8, '\0');
    qToBigEndian<quint32>(width, header.data());
    qToBigEndian<quint32>(height, header.data() + 4);
    header += kind.bitDepth;
    header += kind.colourType;
    header += QByteArray("\0\0", 2);
    header += char(interlaced);
    QByteArray file = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
    if (kind.colourType == 3) {
        QByteArray palette;
        for (int entry = 0; entry < (1 << kind.bitDepth); ++entry)
            palette += QByteArray(1, char(entry * 37)) + char(entry * 71) + char(255 - entry);
        file += chunk("PLTE", palette);
    }
    if (transparent) {
        // A palette's first alphas, or the grey or RGB value that is transparent.
        static const char values[] = "\x00\x80\x01\x02\x03\x04";
        const qsizetype length = kind.colourType == 3 ? 3 : kind.colourType == 0 ? 2 : 6;
        if (kind.colourType <= 3)
            file += chunk("tRNS", QByteArray(values, length));
    }

    QByteArray raw(reinterpret_cast<const char *>(data) + fieldBytes, qsizetype(size) - fieldBytes);
    if (!filtersAsTheyCome)
        knownFilters(raw, width, height, kind.bitDepth * channelsOf(kind.colourType), interlaced);
    uLongf compressedSize = compressBound(uLong(raw.size()));
    QByteArray compressed(qsizetype(compressedSize), '\0');
    if (compress2(reinterpret_cast<Bytef *>(compressed.data()), &compressedSize,
                  reinterpret_cast<const Bytef *>(raw.constData()), uLong(raw.size()), Z_BEST_SPEED) != Z_OK)
        std::abort();
    compressed.truncate(qsizetype(compressedSize));
    for (qsizetype at = 0; at < compressed.size(); at += idatSize)
        file += chunk("IDAT", compressed.mid(at, idatSize));
    return file + chunk("IEND", {});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    readAsPng(bytes, window);
    readAsGifAndTiff(bytes, window);
    if (size >= size_t(fieldBytes)) {
        QSize shown;
        const QByteArray png = pngOf(data, size, shown);
        readAsPng(png, shown);
    }

    // The WebP reader maps its file, as the decoding child maps the picture's descriptor.
    const int fd = ::memfd_create("toprowsfuzzer", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != ssize_t(size))
        std::abort();
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        std::abort();
    QImage picture;
    QString reason;
    check(readWebpCrop(file, window, keepBounds, picture, &reason), picture, reason, window);
    return 0;
}
