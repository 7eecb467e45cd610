#include "tiffrows.h"

#include "base/failure.h"

#include <QByteArray>
#include <QColorSpace>
#include <QIODevice>
#include <QImage>
#include <QSize>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tiffio.h>

using namespace Qt::StringLiterals;

namespace {

// The widest rows that are decoded whole, 4 bytes a pixel: those of the widest photo.
constexpr uint32_t widestRow = 1'000'000;
// What libtiff decodes of a photo's strips in a second of processor time: about 90 megapixels of noise in
// LZW here (bench/README.md, Qt's whole decode, which is libtiff's), halved.
constexpr qint64 stripPixelsPerSecond = 45'000'000;

// The name that libtiff knows the file by.
constexpr char fileName[] = "picture";

// libtiff's first error and its first warning of the file, kept apart: a warning of some odd tag often
// comes before the error that stops the picture, and is no reason to refuse it.
struct Words
{
    QString error;
    QString warning;
};

template <QString Words::*kept>
int keepWords(TIFF *, void *userData, const char *module, const char *format, va_list arguments)
{
    QString &first = static_cast<Words *>(userData)->*kept;
    if (first.isEmpty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        first = u"%1: %2"_s.arg(QString::fromUtf8(module ? module : "libtiff"), QString::fromUtf8(text));
    }
    // Handled: nothing goes to libtiff's handlers of the whole process, which write to standard error.
    return 1;
}

QIODevice *deviceOf(thandle_t handle)
{
    return static_cast<QIODevice *>(handle);
}

tmsize_t readBytes(thandle_t handle, void *data, tmsize_t size)
{
    return tmsize_t(deviceOf(handle)->read(static_cast<char *>(data), qint64(size)));
}

tmsize_t writeNothing(thandle_t, void *, tmsize_t)
{
    return 0;
}

toff_t seekTo(thandle_t handle, toff_t offset, int whence)
{
    QIODevice *device = deviceOf(handle);
    const qint64 base = whence == SEEK_CUR ? device->pos() : whence == SEEK_END ? device->size() : 0;
    const qint64 at = base + qint64(offset);
    return at >= 0 && device->seek(at) ? toff_t(at) : toff_t(-1);
}

int closeNothing(thandle_t)
{
    return 0;
}

toff_t sizeOf(thandle_t handle)
{
    return toff_t(deviceOf(handle)->size());
}

struct TiffCloser
{
    void operator()(TIFF *tiff) const { TIFFClose(tiff); }
};

struct OptionsFreer
{
    void operator()(TIFFOpenOptions *options) const { TIFFOpenOptionsFree(options); }
};

class RgbaImage
{
public:
    bool begin(TIFF *tiff, char (&error)[1024])
    {
        // Stopped at the first error: a strip that breaks in the rows shown refuses the picture.
        m_begun = TIFFRGBAImageBegin(&m_image, tiff, 1, error) == 1;
        return m_begun;
    }
    ~RgbaImage()
    {
        if (m_begun)
            TIFFRGBAImageEnd(&m_image);
    }
    TIFFRGBAImage *get() { return &m_image; }

private:
    TIFFRGBAImage m_image = {};
    bool m_begun = false;
};

// The most bytes that count bytes of a strip or tile can decode to in compression; none for one whose
// bytes may make any amount.
uint64_t mostDecodedBytes(uint16_t compression, uint64_t count)
{
    uint64_t ratio = 0;
    switch (compression) {
    case COMPRESSION_NONE:
        ratio = 1;
        break;
    case COMPRESSION_PACKBITS:
        // Two bytes make a run of 128.
        ratio = 64;
        break;
    case COMPRESSION_LZW:
        // Each code, of 9 to 12 bits, makes one byte more than the one before it at most: a table's 3838
        // codes take 5.3 KB and make 7.4 MB.
        ratio = 1400;
        break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        ratio = 1032;
        break;
    case COMPRESSION_JPEG:
        // A bit at least for each block of 64 samples, of 16 bits at most, a block of colour spread over
        // 16 pixels at most.
        ratio = 4096;
        break;
    }
    uint64_t most = 0;
    return __builtin_mul_overflow(count, ratio, &most) ? UINT64_MAX : most;
}

// Whether each strip or tile that holds rows first to last of the rows libtiff decodes has the bytes in
// the file to make what libtiff decodes of it: a header may claim a strip of a gigabyte, which libtiff
// would hold and fill with zeros before it finds that a few bytes hold it.
bool stripsCanHold(TIFF *tiff, uint32_t first, uint32_t last, uint64_t fileSize)
{
    uint16_t compression = COMPRESSION_NONE;
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t samples = 1;
    uint32_t width = 0, height = 0, across = 1, down = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    const bool tiled = TIFFIsTiled(tiff);
    if (tiled) {
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &across);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &down);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &down);
    }
    if (across == 0 || down == 0)
        return false;
    // libtiff reads the planes of colour and alpha, four at most.
    const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? std::min<uint16_t>(samples, 4) : 1;
    for (uint64_t row = first - first % down; row <= last; row += down) {
        const uint64_t rows = std::min<uint64_t>(down, height - row);
        const uint64_t decoded = tiled ? TIFFTileSize64(tiff) : TIFFVStripSize64(tiff, uint32_t(rows));
        for (uint64_t column = 0; column < (tiled ? width : 1); column += across)
            for (uint16_t plane = 0; plane < planes; ++plane) {
                const uint32_t strile = tiled
                                            ? TIFFComputeTile(tiff, uint32_t(column), uint32_t(row), 0, plane)
                                            : TIFFComputeStrip(tiff, uint32_t(row), plane);
                const uint64_t offset = TIFFGetStrileOffset(tiff, strile);
                const uint64_t present =
                    offset < fileSize ? std::min(TIFFGetStrileByteCount(tiff, strile), fileSize - offset) : 0;
                if (mostDecodedBytes(compression, present) < decoded)
                    return false;
            }
    }
    return true;
}

ReadResult refused(QString *errorString, const Words &words, const char *fallback)
{
    return failWith(ReadResult::Failed, errorString,
                    u"The TIFF picture cannot be read: %1."_s.arg(!words.error.isEmpty() ? words.error
                                                                  : !words.warning.isEmpty()
                                                                      ? words.warning
                                                                      : QString::fromUtf8(fallback)));
}

} // namespace

ReadResult readTiffRows(QIODevice &file, const QSize &visibleSize, const WidenBounds &widen, QImage &picture,
                        QString *errorString)
{
    const QByteArray signature = file.peek(4);
    if (visibleSize.isEmpty() ||
        (signature != QByteArrayView("II*\0", 4) && signature != QByteArrayView("MM\0*", 4) &&
         signature != QByteArrayView("II+\0", 4) && signature != QByteArrayView("MM\0+", 4)))
        return ReadResult::NotHandled;
    Words words;
    const std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options)
        return refused(errorString, words, "libtiff cannot start");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepWords<&Words::error>, &words);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), keepWords<&Words::warning>, &words);
    // "m": the file is read, never mapped.
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt(fileName, "rm", &file, readBytes,
                                                                   writeNothing, seekTo, closeNothing, sizeOf,
                                                                   nullptr, nullptr, options.get()));
    if (!tiff)
        return refused(errorString, words, "its header cannot be read");
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    if (width <= uint32_t(visibleSize.width()) && height <= uint32_t(visibleSize.height()))
        return ReadResult::NotHandled;
    if (width > widestRow)
        return refused(errorString, words, "its rows are wider than any photo's");

    char error[1024] = {};
    RgbaImage image;
    if (!image.begin(tiff.get(), error))
        return refused(errorString, words, error);
    TIFFRGBAImage *rgba = image.get();
    rgba->req_orientation = ORIENTATION_TOPLEFT;
    const uint32_t shownWidth = std::min(width, uint32_t(visibleSize.width()));
    const uint32_t shownHeight = std::min(height, uint32_t(visibleSize.height()));
    // The rows shown of a picture stored from the bottom are the file's last.
    if (rgba->orientation == ORIENTATION_BOTLEFT || rgba->orientation == ORIENTATION_BOTRIGHT ||
        rgba->orientation == ORIENTATION_LEFTBOT || rgba->orientation == ORIENTATION_RIGHTBOT)
        rgba->row_offset = int(height - shownHeight);

    // libtiff decodes whole strips, or a whole row of tiles, to get the rows shown: bounds for the
    // largest of them (the usual ones, unless a strip holds much of a large picture).
    const bool tiled = TIFFIsTiled(tiff.get());
    uint32_t tileWidth = 0;
    uint32_t rowsHeld = 0;
    if (tiled) {
        TIFFGetField(tiff.get(), TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &rowsHeld);
    } else {
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rowsHeld);
    }
    // In 64 bits, saturated: a header's sizes may overflow them.
    const uint64_t across =
        tiled ? (uint64_t(width) + std::max(tileWidth, 1u) - 1) / std::max(tileWidth, 1u) : 1;
    uint64_t heldBytes = 0;
    if (__builtin_mul_overflow(tiled ? TIFFTileSize64(tiff.get()) : TIFFStripSize64(tiff.get()), across,
                               &heldBytes))
        heldBytes = UINT64_MAX;
    const qint64 held = qint64(std::min<uint64_t>(heldBytes, INT64_MAX));
    const ReadBounds bounds =
        boundsFor(qint64(width) * std::min(rowsHeld, height), stripPixelsPerSecond, held);
    if (bounds != ReadBounds()) {
        if (!stripsCanHold(tiff.get(), uint32_t(rgba->row_offset),
                           uint32_t(rgba->row_offset) + shownHeight - 1, uint64_t(file.size())))
            return refused(errorString, words, "its strips claim more than their bytes can hold");
        widen(bounds);
    }

    // Whole rows: libtiff skips the columns beyond a narrower raster wrongly for 16-bit grey.
    QImage rows(int(width), int(shownHeight),
                rgba->alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
    if (rows.isNull())
        return refused(errorString, words, "its rows do not fit in memory");
    // libtiff's raster is of 32-bit pixels, R in the lowest byte: RGBA in memory, as the image is.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    if (rows.bytesPerLine() != qsizetype(width) * 4 ||
        TIFFRGBAImageGet(rgba, reinterpret_cast<uint32_t *>(rows.bits()), width, shownHeight) != 1)
        return refused(errorString, words, "its rows cannot be decoded");
    if (shownWidth < width)
        rows = rows.copy(0, 0, int(shownWidth), int(shownHeight));
    uint32_t profileSize = 0;
    void *profile = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile)
        rows.setColorSpace(QColorSpace::fromIccProfile(
            QByteArray(static_cast<const char *>(profile), qsizetype(profileSize))));
    picture = std::move(rows);
    return ReadResult::Read;
}
