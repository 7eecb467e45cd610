#include "pngrows.h"

#include "base/failure.h"
#include "base/logging.h"
#include "imagereaders/pngpasscut.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <png.h>
#include <vector>
#include <zlib.h>

using namespace Qt::StringLiterals;

// The rows shown are copied into a small PNG that Qt then reads, their pixels as the file stores them
// (as libpng reads them, an interlaced one's put together from its passes by libpng): Qt's own choice of
// format, colour table and colour space applies to them unchanged, which a decoder of our own would have
// to copy case by case.

namespace {

// A row of a million pixels of 16-bit RGBA takes 8 MB; a wider claim is left to Qt, which refuses it.
constexpr png_uint_32 widestRow = 1'000'000;
// Bounds what a hostile colour profile or other chunk may inflate to.
constexpr png_alloc_size_t largestChunk = 16 << 20;
constexpr png_uint_32 mostAncillaryChunks = 256;
// The shown rows of an interlaced PNG, kept whole while its passes fill them in: those of a window of
// 4000 rows of the widest PNG of 16-bit RGBA that a camera makes (about 16000 pixels).
constexpr size_t largestInterlacedRows = 512 << 20;
// Deflate makes at most 1032 bytes of each byte of its stream: a file's rows, however many its header
// claims, are no more than that of its size.
constexpr qint64 deflateLargestRatio = 1032;
// The pixels of an interlaced photo whose passes zlib reads, to the rows shown, in a second of processor
// time: about 200 megapixels here (bench/README.md: 48 in 0.24 s, 108 in 0.51 s), halved.
constexpr qint64 interlacedPixelsPerSecond = 100'000'000;

struct ErrorText
{
    char text[256] = {};
};

[[noreturn]] void onError(png_structp png, png_const_charp message)
{
    auto *error = static_cast<ErrorText *>(png_get_error_ptr(png));
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp)
{}

void readBytes(png_structp png, png_bytep data, size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
        png_error(png, "The file ends too early");
}

void appendBytes(png_structp png, png_bytep data, size_t length)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(length));
}

void flushNothing(png_structp)
{}

// Owns a libpng reader or writer and its info, and frees both however the work ends.
template <bool reading> class PngGuard
{
public:
    explicit PngGuard(ErrorText *error)
        : m_png(reading ? png_create_read_struct(PNG_LIBPNG_VER_STRING, error, onError, onWarning)
                        : png_create_write_struct(PNG_LIBPNG_VER_STRING, error, onError, onWarning)),
          m_info(m_png ? png_create_info_struct(m_png) : nullptr)
    {}
    ~PngGuard()
    {
        if constexpr (reading)
            png_destroy_read_struct(&m_png, &m_info, nullptr);
        else
            png_destroy_write_struct(&m_png, &m_info);
    }
    PngGuard(const PngGuard &) = delete;
    PngGuard &operator=(const PngGuard &) = delete;

    bool isValid() const { return m_png && m_info; }
    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png;
    png_infop m_info;
};

using PngReadGuard = PngGuard<true>;
using PngWriteGuard = PngGuard<false>;

// Runs one step of libpng, which reports an error by a longjmp back here. Neither this function nor a
// step holds anything with a destructor, so that the jump skips none: steps capture pointers only.
template <typename Step> bool guarded(png_structp png, Step step)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

// Qt 6.4 reads a 16-bit RGB PNG with a transparent colour (a tRNS chunk) into memory that it leaves
// partly unset. The copy of such a picture has that colour made into an alpha channel instead, as libpng's
// png_set_tRNS_to_alpha() makes it: 16-bit RGBA, which Qt reads right.
class TransparentColourToAlpha
{
public:
    TransparentColourToAlpha(png_structp read, png_infop readInfo)
    {
        png_color_16p colour = nullptr;
        m_active = png_get_color_type(read, readInfo) == PNG_COLOR_TYPE_RGB &&
                   png_get_bit_depth(read, readInfo) == 16 &&
                   png_get_tRNS(read, readInfo, nullptr, nullptr, &colour) && colour;
        if (m_active)
            m_colour = *colour;
    }

    bool isActive() const { return m_active; }

    // The row to write for the first count pixels of rgb.
    png_bytep rowOf(png_bytep rgb, png_uint_32 count)
    {
        if (!m_active)
            return rgb;
        m_rgba.resize(size_t(count) * 8);
        for (size_t i = 0; i < count; ++i) {
            const png_byte *from = rgb + i * 6;
            png_byte *to = m_rgba.data() + i * 8;
            std::memcpy(to, from, 6);
            const bool transparent = png_uint_16(from[0] << 8 | from[1]) == m_colour.red &&
                                     png_uint_16(from[2] << 8 | from[3]) == m_colour.green &&
                                     png_uint_16(from[4] << 8 | from[5]) == m_colour.blue;
            to[6] = to[7] = transparent ? 0 : 0xff;
        }
        return m_rgba.data();
    }

private:
    bool m_active = false;
    png_color_16 m_colour = {};
    std::vector<png_byte> m_rgba;
};

// The chunks from which Qt takes the colours, the colour space, the resolution and the offset; without
// the tRNS chunk where its colour has become an alpha channel.
void copyAncillaryChunks(png_structp read, png_infop readInfo, png_structp write, png_infop writeInfo,
                         bool alphaFromTransparentColour)
{
    png_colorp palette = nullptr;
    int paletteSize = 0;
    if (png_get_PLTE(read, readInfo, &palette, &paletteSize))
        png_set_PLTE(write, writeInfo, palette, paletteSize);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p transparent = nullptr;
    if (!alphaFromTransparentColour && png_get_tRNS(read, readInfo, &alphas, &alphaCount, &transparent))
        png_set_tRNS(write, writeInfo, alphas, alphaCount, transparent);
    png_fixed_point gamma = 0;
    if (png_get_gAMA_fixed(read, readInfo, &gamma))
        png_set_gAMA_fixed(write, writeInfo, gamma);
    png_fixed_point c[8] = {};
    if (png_get_cHRM_fixed(read, readInfo, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]))
        png_set_cHRM_fixed(write, writeInfo, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    int intent = 0;
    if (png_get_sRGB(read, readInfo, &intent))
        png_set_sRGB(write, writeInfo, intent);
    png_charp profileName = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (png_get_iCCP(read, readInfo, &profileName, &compression, &profile, &profileSize))
        png_set_iCCP(write, writeInfo, profileName, compression, profile, profileSize);
    png_uint_32 resolutionX = 0;
    png_uint_32 resolutionY = 0;
    int unit = 0;
    if (png_get_pHYs(read, readInfo, &resolutionX, &resolutionY, &unit))
        png_set_pHYs(write, writeInfo, resolutionX, resolutionY, unit);
    png_int_32 offsetX = 0;
    png_int_32 offsetY = 0;
    if (png_get_oFFs(read, readInfo, &offsetX, &offsetY, &unit))
        png_set_oFFs(write, writeInfo, offsetX, offsetY, unit);
}

void writeHeader(png_structp read, png_infop readInfo, png_structp write, png_infop writeInfo,
                 png_uint_32 width, png_uint_32 height, bool alphaFromTransparentColour)
{
    png_set_IHDR(write, writeInfo, width, height, png_get_bit_depth(read, readInfo),
                 alphaFromTransparentColour ? PNG_COLOR_TYPE_RGB_ALPHA : png_get_color_type(read, readInfo),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    copyAncillaryChunks(read, readInfo, write, writeInfo, alphaFromTransparentColour);
    // Qt reads the copy at once: storing is cheaper than compressing.
    png_set_compression_level(write, 0);
    png_set_filter(write, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(write, writeInfo);
}

bool hasPngSignature(QIODevice &file)
{
    const QByteArray signature = file.read(8);
    return signature.size() == 8 &&
           png_sig_cmp(reinterpret_cast<png_const_bytep>(signature.constData()), 0, 8) == 0;
}

// Reads a PNG's header, after its signature, with libpng's limits: up to its first IDAT chunk, whose own
// header libpng has read.
bool readHeader(const PngReadGuard &reader, QIODevice &file)
{
    png_structp read = reader.png();
    png_infop readInfo = reader.info();
    png_set_read_fn(read, &file, readBytes);
    png_set_sig_bytes(read, 8);
    png_set_user_limits(read, widestRow, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(read, largestChunk);
    png_set_chunk_cache_max(read, mostAncillaryChunks);
    // The zlib stream's sum is checked at its end, which is never read when the rows shown end first: not
    // worked out either (a twentieth of an interlaced photo's time).
    png_set_option(read, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    // The clock shows no text of the picture's.
    static const png_byte ignored[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(read, PNG_HANDLE_CHUNK_NEVER, ignored, 5);
    return guarded(read, [read, readInfo] { png_read_info(read, readInfo); });
}

// Qt's reader then decodes the whole picture instead, within the decoding child's limits.
ReadResult notByRows(const char *why)
{
    qCInfo(lcPlatform, "A PNG picture is not read by rows (%s): it is decoded whole.", why);
    return ReadResult::NotHandled;
}

// Once its rows are being read, a PNG is this reader's: Qt's whole decode does not read it again.
ReadResult uncopied(QString *errorString, const char *why)
{
    return failWith(ReadResult::Failed, errorString,
                    u"The PNG picture's rows cannot be copied: %1."_s.arg(QLatin1StringView(why)));
}

ReadResult outOfMemory(QString *errorString)
{
    return failWith(ReadResult::Failed, errorString, u"The PNG picture's rows do not fit in memory."_s);
}

// Copies the first shownHeight rows, shownWidth pixels of each, of the PNG whose header read has taken in,
// into picture, through a small PNG that Qt reads; an interlaced one is no taller than those rows, and its
// passes are read whole. widen is called once nothing but this reader reads the picture.
ReadResult copyShownRows(png_structp read, png_infop readInfo, png_uint_32 shownWidth,
                         png_uint_32 shownHeight, const ErrorText &readError,
                         const std::function<void()> &widen, QImage &picture, QString *errorString)
{
    TransparentColourToAlpha toAlpha(read, readInfo);
    const bool interlaced = png_get_interlace_type(read, readInfo) != PNG_INTERLACE_NONE;
    int passes = 1;
    int *passesRead = &passes;
    if (!guarded(read, [read, readInfo, interlaced, passesRead] {
            if (interlaced)
                *passesRead = png_set_interlace_handling(read);
            png_read_update_info(read, readInfo);
        }))
        return notByRows("libpng cannot read its header");
    const size_t rowBytes = png_get_rowbytes(read, readInfo);

    ErrorText writeError;
    PngWriteGuard writer(&writeError);
    QByteArray shown;
    if (!writer.isValid())
        return notByRows("libpng cannot start");
    png_set_write_fn(writer.png(), &shown, appendBytes, flushNothing);
    png_set_benign_errors(writer.png(), 1);
    png_structp write = writer.png();
    png_infop writeInfo = writer.info();
    const bool alpha = toAlpha.isActive();
    if (!guarded(write,
                 [=] { writeHeader(read, readInfo, write, writeInfo, shownWidth, shownHeight, alpha); }))
        return notByRows("libpng cannot copy its header");
    widen();

    // The rows shown, whole, as libpng's passes fill them in. Left unset, so that only the pages that
    // libpng fills are touched: a header may claim rows that its data never fills.
    const size_t rowsBytes = rowBytes * (interlaced ? shownHeight : 1);
    const std::unique_ptr<png_byte[]> rows(new (std::nothrow) png_byte[rowsBytes]);
    if (!rows)
        return outOfMemory(errorString);
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < shownHeight; ++y) {
            png_bytep row = rows.get() + (interlaced ? rowBytes * y : 0);
            if (!guarded(read, [read, row] { png_read_row(read, row, nullptr); }))
                return failWith(ReadResult::Failed, errorString,
                                u"The PNG picture is damaged: %1."_s.arg(QString::fromUtf8(readError.text)));
            // The writer takes from each row only the bytes of the pixels that it keeps.
            if (!interlaced &&
                !guarded(write, [write, row = toAlpha.rowOf(row, shownWidth)] { png_write_row(write, row); }))
                return uncopied(errorString, "libpng cannot copy its rows");
        }
    }
    for (png_uint_32 y = 0; interlaced && y < shownHeight; ++y) {
        png_bytep row = toAlpha.rowOf(rows.get() + rowBytes * y, shownWidth);
        if (!guarded(write, [write, row] { png_write_row(write, row); }))
            return uncopied(errorString, "libpng cannot copy its rows");
    }
    if (!guarded(write, [write, writeInfo] { png_write_end(write, writeInfo); }))
        return uncopied(errorString, "libpng cannot copy its rows");

    QBuffer buffer(&shown);
    QImageReader copy(&buffer, "png");
    // The copy is no larger than the rows shown, which are held already; Qt's limit, which is for whole
    // pictures, would refuse those of a large window.
    copy.setAllocationLimit(0);
    QImage image = copy.read();
    if (image.isNull())
        return uncopied(errorString, "the copy of its rows does not read back");
    picture = std::move(image);
    return ReadResult::Read;
}

// The same PNG, interlaced, cut to the first height rows: its header's chunks, and rows as its picture
// data, stored.
bool writeCut(png_structp read, png_infop readInfo, png_uint_32 height, const unsigned char *rows,
              size_t rowsBytes, QByteArray &cut)
{
    uLongf storedBytes = compressBound(uLong(rowsBytes));
    const std::unique_ptr<Bytef[]> stored(new (std::nothrow) Bytef[storedBytes]);
    if (!stored || compress2(stored.get(), &storedBytes, rows, uLong(rowsBytes), Z_NO_COMPRESSION) != Z_OK)
        return false;
    ErrorText error;
    PngWriteGuard writer(&error);
    if (!writer.isValid())
        return false;
    png_set_write_fn(writer.png(), &cut, appendBytes, flushNothing);
    png_set_benign_errors(writer.png(), 1);
    png_structp write = writer.png();
    png_infop writeInfo = writer.info();
    return guarded(write, [=, data = stored.get()] {
        png_set_IHDR(write, writeInfo, png_get_image_width(read, readInfo), height,
                     png_get_bit_depth(read, readInfo), png_get_color_type(read, readInfo),
                     PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        copyAncillaryChunks(read, readInfo, write, writeInfo, false);
        png_write_info(write, writeInfo);
        png_write_chunk(write, reinterpret_cast<png_const_bytep>("IDAT"), data, storedBytes);
        png_write_chunk(write, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    });
}

// An interlaced PNG taller than the rows shown: zlib reads its passes, and keeps of them only the rows
// shown, which libpng then decodes as a PNG of their own (pngpasscut.h). libpng has read the header.
ReadResult readCutPasses(QIODevice &file, png_structp read, png_infop readInfo, png_uint_32 shownWidth,
                         png_uint_32 shownHeight, QImage &picture, QString *errorString)
{
    const InterlacedPngShape shape{png_get_image_width(read, readInfo), png_get_image_height(read, readInfo),
                                   png_get_channels(read, readInfo) * png_get_bit_depth(read, readInfo)};
    // Back to the first IDAT chunk's header, which libpng has read.
    if (!file.seek(file.pos() - 8))
        return failWith(ReadResult::Failed, errorString, file.errorString());
    const size_t keptBytes = interlacedCutBytes(shape, shownHeight);
    std::unique_ptr<unsigned char[]> kept(new (std::nothrow) unsigned char[keptBytes]);
    if (!kept)
        return outOfMemory(errorString);
    if (!cutInterlacedPasses(file, shape, shownHeight, kept.get(), errorString))
        return ReadResult::Failed;
    QByteArray cut;
    if (!writeCut(read, readInfo, shownHeight, kept.get(), keptBytes, cut))
        return uncopied(errorString, "libpng cannot store its rows shown");
    kept.reset();

    QBuffer buffer(&cut);
    ErrorText cutError;
    PngReadGuard cutReader(&cutError);
    if (!buffer.open(QIODevice::ReadOnly) || !hasPngSignature(buffer) || !cutReader.isValid() ||
        !readHeader(cutReader, buffer))
        return uncopied(errorString, "libpng cannot read its rows shown");
    const ReadResult result = copyShownRows(
        cutReader.png(), cutReader.info(), shownWidth, shownHeight, cutError, [] {}, picture, errorString);
    return result == ReadResult::NotHandled ? uncopied(errorString, "libpng cannot read its rows shown")
                                            : result;
}

} // namespace

ReadResult readPngRows(QIODevice &file, const QSize &visibleSize, const WidenBounds &widen, QImage &picture,
                       QString *errorString)
{
    if (visibleSize.isEmpty() || !hasPngSignature(file))
        return ReadResult::NotHandled;

    ErrorText readError;
    PngReadGuard reader(&readError);
    if (!reader.isValid())
        return notByRows("libpng cannot start");
    if (!readHeader(reader, file))
        return notByRows("libpng cannot read its header");
    png_structp read = reader.png();
    png_infop readInfo = reader.info();

    const png_uint_32 width = png_get_image_width(read, readInfo);
    const png_uint_32 height = png_get_image_height(read, readInfo);
    const auto shownWidth = std::min(width, png_uint_32(visibleSize.width()));
    const auto shownHeight = std::min(height, png_uint_32(visibleSize.height()));
    if (shownWidth == width && shownHeight == height && !TransparentColourToAlpha(read, readInfo).isActive())
        return notByRows("the window shows it whole");
    const bool interlaced = png_get_interlace_type(read, readInfo) != PNG_INTERLACE_NONE;
    const size_t rowBytes = png_get_rowbytes(read, readInfo);
    if (interlaced && rowBytes * shownHeight > largestInterlacedRows)
        return notByRows("its interlaced rows are too many to keep");

    // Widened only where nothing but this reader reads the picture: Qt's whole decode, which a PNG not
    // read by rows gets, stays within the usual bounds. zlib reads the passes of an interlaced one but the
    // last over the whole picture, as far as the file's data fills it; its rows shown are held three times
    // (kept as the file holds them, stored as a PNG of their own, and decoded).
    const qint64 inflated = file.size() * deflateLargestRatio;
    const qint64 bitsPerPixel = qint64(png_get_channels(read, readInfo)) * png_get_bit_depth(read, readInfo);
    const ReadBounds passesBounds =
        boundsFor(std::min(qint64(width) * height, inflated * 8 / bitsPerPixel), interlacedPixelsPerSecond,
                  3 * std::min(qint64(rowBytes * shownHeight), inflated));
    if (interlaced && shownHeight < height) {
        widen(passesBounds);
        return readCutPasses(file, read, readInfo, shownWidth, shownHeight, picture, errorString);
    }
    return copyShownRows(
        read, readInfo, shownWidth, shownHeight, readError,
        [&] {
            if (interlaced)
                widen(passesBounds);
        },
        picture, errorString);
}
