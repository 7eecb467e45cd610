#include "decodebudget.h"

#include <QByteArray>
#include <algorithm>

namespace {

constexpr qsizetype headerBytes = 256 * 1024;
// More entries than any TIFF's first directory holds.
constexpr qint64 mostDirectoryEntries = 1000;

// What this machine's decoders read of a noise-textured photo in a second of processor time (about 50
// megapixels of a progressive JPEG, about 70 of an interlaced PNG; bench/README.md), halved, for a
// machine half as fast.
constexpr qint64 progressiveJpegPixelsPerSecond = 25'000'000;
constexpr qint64 interlacedPngPixelsPerSecond = 35'000'000;
// A TIFF and a GIF that cannot be cut, and an animated WebP, are decoded whole, then cut: about 50, 100
// and 40 megapixels a second here; a lossless WebP is read only to the rows shown, but into a picture of
// its whole size.
constexpr qint64 wholePixelsPerSecond = 20'000'000;
// libjpeg's coefficients take 2 bytes a sample, up to 3 samples a pixel, on top of a quarter of the usual
// bounds; a PNG needs only the rows shown.
constexpr qint64 coefficientBytesPerPixel = 6;
// A whole decode takes 4 bytes a pixel, and the decoder's own buffers.
constexpr qint64 wholeBytesPerPixel = 5;
constexpr qint64 mostAddressSpace = qint64(1) << 30;

struct Header
{
    enum Kind
    {
        Other,
        ProgressiveJpeg,
        InterlacedPng,
        Whole
    };
    Kind kind = Other;
    qint64 pixels = 0;
};

int byteAt(const QByteArray &bytes, qsizetype at)
{
    return at >= 0 && at < bytes.size() ? quint8(bytes.at(at)) : -1;
}

qint64 bigEndian(const QByteArray &bytes, qsizetype at, int length)
{
    qint64 value = 0;
    for (int i = 0; i < length; ++i) {
        const int byte = byteAt(bytes, at + i);
        if (byte < 0)
            return -1;
        value = value << 8 | byte;
    }
    return value;
}

qint64 littleEndian(const QByteArray &bytes, qsizetype at, int length)
{
    qint64 value = 0;
    for (int i = length - 1; i >= 0; --i) {
        const int byte = byteAt(bytes, at + i);
        if (byte < 0)
            return -1;
        value = value << 8 | byte;
    }
    return value;
}

// The frame header of a JPEG: the first SOF marker before the first scan.
Header jpegHeader(const QByteArray &bytes)
{
    qsizetype at = 2;
    for (;;) {
        if (byteAt(bytes, at) != 0xFF)
            return {};
        while (byteAt(bytes, at) == 0xFF)
            ++at;
        const int marker = byteAt(bytes, at++);
        // Markers without a length.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        const qint64 length = bigEndian(bytes, at, 2);
        if (marker < 0 || marker == 0xD9 || marker == 0xDA || length < 2)
            return {};
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            const qint64 height = bigEndian(bytes, at + 3, 2);
            const qint64 width = bigEndian(bytes, at + 5, 2);
            // SOF2, SOF6, SOF10 and SOF14 are the progressive ones.
            if (height < 0 || width < 0 || (marker & 0x3) != 0x2)
                return {};
            return {Header::ProgressiveJpeg, width * height};
        }
        at += length;
    }
}

// The IHDR chunk comes first, right after the signature.
Header pngHeader(const QByteArray &bytes)
{
    if (bytes.mid(12, 4) != "IHDR")
        return {};
    const qint64 width = bigEndian(bytes, 16, 4);
    const qint64 height = bigEndian(bytes, 20, 4);
    if (width < 0 || height < 0 || byteAt(bytes, 28) != 1)
        return {};
    return {Header::InterlacedPng, width * height};
}

// The first image of a TIFF: its width and length tags, of type SHORT or LONG.
Header tiffHeader(const QByteArray &start, const ReadAt &readAt)
{
    const bool little = start.startsWith("II");
    const auto number = [little](const QByteArray &bytes, qsizetype at, int length) {
        return little ? littleEndian(bytes, at, length) : bigEndian(bytes, at, length);
    };
    const qint64 offset = number(start, 4, 4);
    if (offset < 8)
        return {};
    const QByteArray directory = readAt(offset, 2 + mostDirectoryEntries * 12);
    const qint64 entries = number(directory, 0, 2);
    qint64 width = -1;
    qint64 height = -1;
    for (qint64 i = 0; i < entries && i < mostDirectoryEntries; ++i) {
        const qsizetype entry = 2 + i * 12;
        const qint64 tag = number(directory, entry, 2);
        const qint64 type = number(directory, entry + 2, 2);
        const qint64 value = type == 3   ? number(directory, entry + 8, 2)
                             : type == 4 ? number(directory, entry + 8, 4)
                                         : -1;
        // libtiff takes the first of a tag that the directory repeats.
        if (tag == 256 && width < 0)
            width = value;
        else if (tag == 257 && height < 0)
            height = value;
    }
    if (width < 0 || height < 0)
        return {};
    // Sides of up to 32 bits: their product could overflow.
    if (width > largestPhotoPixels || height > largestPhotoPixels)
        return {Header::Whole, largestPhotoPixels + 1};
    return {Header::Whole, width * height};
}

// A WebP's canvas: VP8X gives it, else the lossy or the lossless bitstream's own header.
Header webpHeader(const QByteArray &bytes)
{
    const QByteArray chunk = bytes.mid(12, 4);
    qint64 width = -1;
    qint64 height = -1;
    if (chunk == "VP8X") {
        width = littleEndian(bytes, 24, 3) + 1;
        height = littleEndian(bytes, 27, 3) + 1;
    } else if (chunk == "VP8 ") {
        width = littleEndian(bytes, 26, 2) & 0x3FFF;
        height = littleEndian(bytes, 28, 2) & 0x3FFF;
    } else if (chunk == "VP8L") {
        const qint64 bits = littleEndian(bytes, 21, 4);
        width = bits < 0 ? -1 : (bits & 0x3FFF) + 1;
        height = bits < 0 ? -1 : ((bits >> 14) & 0x3FFF) + 1;
    }
    if (width <= 0 || height <= 0)
        return {};
    return {Header::Whole, width * height};
}

// The logical screen of a GIF, which Qt decodes its first image into. The top of an interlaced one is read
// from the first half of its data and more, but one whose indices cannot be read in rows is decoded whole:
// it gets what a whole decode gets.
Header gifHeader(const QByteArray &bytes)
{
    const qint64 width = littleEndian(bytes, 6, 2);
    const qint64 height = littleEndian(bytes, 8, 2);
    if (width < 0 || height < 0)
        return {};
    return {Header::Whole, width * height};
}

Header headerOf(const ReadAt &readAt)
{
    const QByteArray start = readAt(0, headerBytes);
    if (start.startsWith("\xFF\xD8"))
        return jpegHeader(start);
    if (start.startsWith("\x89PNG\r\n\x1A\n"))
        return pngHeader(start);
    if (start.startsWith(QByteArrayView("II*\0", 4)) || start.startsWith(QByteArrayView("MM\0*", 4)))
        return tiffHeader(start, readAt);
    if (start.startsWith("RIFF") && start.mid(8, 4) == "WEBP")
        return webpHeader(start);
    if (start.startsWith("GIF87a") || start.startsWith("GIF89a"))
        return gifHeader(start);
    return {};
}

} // namespace

ChildBounds decodeBudget(const ReadAt &readAt)
{
    ChildBounds bounds;
    if (isCutToTopRows(readAt))
        return bounds;
    const Header header = headerOf(readAt);
    if (header.kind == Header::Other || header.pixels > largestPhotoPixels)
        return bounds;
    const qint64 rate = header.kind == Header::ProgressiveJpeg ? progressiveJpegPixelsPerSecond
                        : header.kind == Header::InterlacedPng ? interlacedPngPixelsPerSecond
                                                               : wholePixelsPerSecond;
    const qint64 seconds = (header.pixels + rate - 1) / rate;
    bounds.processorSeconds = int(std::max<qint64>(seconds, bounds.processorSeconds));
    // Room for the waits of a busy machine, as in the usual bounds.
    bounds.wallMilliseconds = bounds.processorSeconds * 1500;
    if (header.kind == Header::Whole)
        bounds.addressSpaceBytes =
            std::clamp(bounds.addressSpaceBytes / 4 + header.pixels * wholeBytesPerPixel,
                       bounds.addressSpaceBytes, mostAddressSpace);
    if (header.kind == Header::ProgressiveJpeg)
        bounds.addressSpaceBytes =
            std::clamp(bounds.addressSpaceBytes / 4 + header.pixels * coefficientBytesPerPixel,
                       bounds.addressSpaceBytes, mostAddressSpace);
    return bounds;
}

ChildBounds widestDecodeBudget()
{
    const qint64 slowest =
        std::min({progressiveJpegPixelsPerSecond, interlacedPngPixelsPerSecond, wholePixelsPerSecond});
    const int seconds = int((largestPhotoPixels + slowest - 1) / slowest);
    return {mostAddressSpace, seconds, seconds * 1500};
}
