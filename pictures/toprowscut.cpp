#include "toprowscut.h"

#include <QSet>
#include <QString>
#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// More segments before the first scan, directory entries or GIF blocks before the first image than any
// picture has.
constexpr int mostSegments = 1000;
constexpr qint64 mostDirectoryEntries = 1000;
constexpr int mostGifBlocks = 100'000;
// More samples a pixel than any picture has (colour, alpha and extra samples).
constexpr qint64 mostSamples = 64;

int byteAt(const QByteArray &bytes, qsizetype at)
{
    return at >= 0 && at < bytes.size() ? quint8(bytes.at(at)) : -1;
}

// An unsigned number of length bytes at at, or -1 where bytes ends first.
qint64 numberAt(const QByteArray &bytes, qsizetype at, int length, bool littleEndian)
{
    qint64 value = 0;
    for (int i = 0; i < length; ++i) {
        const int byte = byteAt(bytes, at + (littleEndian ? length - 1 - i : i));
        if (byte < 0)
            return -1;
        value = value << 8 | byte;
    }
    return value;
}

QByteArray numberBytes(qint64 value, int length, bool littleEndian)
{
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[littleEndian ? i : length - 1 - i] = char(value >> (8 * i));
    return bytes;
}

std::optional<TopRowsCut> jpegCut(const ReadAt &readAt, int rows)
{
    qint64 at = 2;
    qint64 frameAt = -1;
    bool progressive = false;
    QByteArray frame;
    for (int segment = 0; segment < mostSegments; ++segment) {
        const QByteArray marker = readAt(at, 4);
        if (byteAt(marker, 0) != 0xFF)
            return {};
        const int kind = byteAt(marker, 1);
        // A fill byte.
        if (kind == 0xFF) {
            ++at;
            continue;
        }
        const qint64 length = numberAt(marker, 2, 2, false);
        if (kind < 0 || kind == 0xD8 || kind == 0xD9 || (kind >= 0xD0 && kind <= 0xD7) || kind == 0x01 ||
            length < 2)
            return {};
        const bool isFrame = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
        if (isFrame) {
            // Lossless, hierarchical and a second frame are left to the whole decode, which refuses them.
            if (frameAt >= 0 ||
                !(kind == 0xC0 || kind == 0xC1 || kind == 0xC2 || kind == 0xC9 || kind == 0xCA))
                return {};
            frameAt = at;
            progressive = kind == 0xC2 || kind == 0xCA;
            frame = readAt(at + 4, length - 2);
            if (frame.size() != length - 2)
                return {};
        } else if (kind == 0xDA) {
            if (frameAt < 0)
                return {};
            const int components = byteAt(frame, 5);
            const int scanComponents = byteAt(readAt(at + 4, 1), 0);
            if (components <= 0 || frame.size() != 6 + 3 * components || scanComponents <= 0 ||
                (!progressive && scanComponents >= components))
                return {};
            int tallestBlock = 1;
            for (int i = 0; i < components; ++i)
                tallestBlock = std::max(tallestBlock, byteAt(frame, 6 + 3 * i + 1) & 0x0F);
            const int rowsOfBlocks = 8 * tallestBlock;
            const qint64 height = numberAt(frame, 1, 2, false);
            if (height * numberAt(frame, 3, 2, false) > largestPhotoPixels)
                return {};
            const qint64 needed =
                (qint64(rows) + rowsOfBlocks - 1) / rowsOfBlocks * rowsOfBlocks + 2 * rowsOfBlocks;
            // A height of 0 comes later, in a DNL marker, which libjpeg does not read.
            if (height <= needed)
                return {};
            return TopRowsCut{{{frameAt + 5, numberBytes(needed, 2, false)}}, int(needed)};
        } else if (kind == 0xDE || kind == 0xDF) {
            return {};
        }
        at += 2 + length;
    }
    return {};
}

std::optional<TopRowsCut> tiffCut(const ReadAt &readAt, int rows)
{
    const QByteArray start = readAt(0, 16);
    const bool little = start.startsWith("II");
    if (!little && !start.startsWith("MM"))
        return {};
    const qint64 version = numberAt(start, 2, 2, little);
    const bool big = version == 43;
    if (version != 42 && !(big && numberAt(start, 4, 2, little) == 8))
        return {};
    const int offsetBytes = big ? 8 : 4;
    // The number of entries, and the number of values in an entry.
    const int countBytes = big ? 8 : 2;
    const int valueCountBytes = big ? 8 : 4;
    const int entryBytes = big ? 20 : 12;
    const qint64 directoryAt = numberAt(start, big ? 8 : 4, offsetBytes, little);
    if (directoryAt < 8)
        return {};
    const qint64 entries = numberAt(readAt(directoryAt, countBytes), 0, countBytes, little);
    if (entries <= 0 || entries > mostDirectoryEntries)
        return {};
    const QByteArray directory = readAt(directoryAt + countBytes, entries * entryBytes);
    if (directory.size() != entries * entryBytes)
        return {};

    qint64 width = -1, length = -1, lengthAt = -1, orientation = 1, samples = 1, planar = 1;
    qint64 compression = 1, rowsPerStrip = -1, tileWidth = -1, tileLength = -1;
    int lengthBytes = 0;
    // Where the byte counts of the strips are, and how long each is; the bits of the first sample.
    qint64 byteCountsAt = -1, byteCounts = 0, bitsPerSample = 1;
    int byteCountBytes = 0;
    // libtiff takes the first of a tag that a directory repeats, so the cut does too.
    QSet<qint64> seen;
    for (qint64 i = 0; i < entries; ++i) {
        const qsizetype entry = i * entryBytes;
        const qint64 tag = numberAt(directory, entry, 2, little);
        if (seen.contains(tag))
            continue;
        seen.insert(tag);
        const qint64 type = numberAt(directory, entry + 2, 2, little);
        const qint64 count = numberAt(directory, entry + 4, valueCountBytes, little);
        const qsizetype valueAt = entry + 4 + valueCountBytes;
        // SHORT, LONG, and in a BigTIFF LONG8, one each.
        const int bytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 && big ? 8 : 0;
        const qint64 value = bytes && count == 1 ? numberAt(directory, valueAt, bytes, little) : -1;
        switch (tag) {
        case 256:
            width = value;
            break;
        case 257:
            length = value;
            lengthAt = directoryAt + countBytes + valueAt;
            lengthBytes = bytes;
            break;
        case 259:
            compression = value;
            break;
        case 274:
            orientation = value;
            break;
        case 277:
            samples = value;
            break;
        case 278:
            rowsPerStrip = value;
            break;
        case 284:
            planar = value;
            break;
        case 322:
            tileWidth = value;
            break;
        case 323:
            tileLength = value;
            break;
        case 258:
            // A value a sample: the first, also where they lie elsewhere in the file.
            bitsPerSample =
                type != 3 || count <= 0 ? -1
                : count * 2 <= offsetBytes
                    ? numberAt(directory, valueAt, 2, little)
                    : numberAt(readAt(numberAt(directory, valueAt, offsetBytes, little), 2), 0, 2, little);
            break;
        case 279:
            byteCounts = count;
            byteCountBytes = bytes;
            byteCountsAt = bytes && count > 0 && count * bytes <= offsetBytes
                               ? directoryAt + countBytes + valueAt
                               : numberAt(directory, valueAt, offsetBytes, little);
            break;
        default:
            break;
        }
    }
    // With a plane a sample, the strips of each plane follow those of the one before, so fewer rows would
    // take the next plane's strips for this one's. Old-style JPEG (6) has tables of its own.
    // Each side alone first, so that their product cannot overflow.
    if (width <= 0 || length <= 0 || width > largestPhotoPixels || length > largestPhotoPixels ||
        width * length > largestPhotoPixels || orientation != 1 || compression == 6 || samples <= 0 ||
        samples > mostSamples || (planar != 1 && samples != 1))
        return {};
    const bool tiled = tileWidth >= 0 || tileLength >= 0;
    // Qt refuses a tile larger than the picture it decodes into.
    if (tiled && (tileWidth <= 0 || tileLength <= 0 || tileWidth > width))
        return {};
    const qint64 block = tiled ? tileLength : rowsPerStrip > 0 ? std::min(rowsPerStrip, length) : length;
    // Whole tiles; strips down to a multiple of 16 rows, which covers every subsampling of colour and every
    // JPEG block: libtiff decodes the strip that holds the last of them only down to the length, as it
    // decodes the last strip of any picture.
    // A strip of JPEG (7) is one JPEG picture, which libjpeg would be asked to end early: whole strips.
    const qint64 step = tiled || compression == 7 ? block : 16;
    const qint64 needed = (qint64(rows) + step - 1) / step * step;
    if (needed >= length)
        return {};
    TopRowsCut cut{{{lengthAt, numberBytes(needed, lengthBytes, little)}}, int(needed)};
    // libtiff reads that strip whole before it decodes it, up to ten times what it decodes to: for a photo
    // in one strip, 50 MB of a 48-megapixel one. Its rows need no more than twice their bytes of LZW
    // (whose codes of at most 12 bits give a byte each), Deflate or PackBits, so its byte count is cut to
    // that.
    const qint64 strip = (needed - 1) / block;
    const bool codedInBytes =
        compression == 5 || compression == 8 || compression == 32946 || compression == 32773;
    if (!tiled && codedInBytes && bitsPerSample > 0 && byteCountBytes > 0 && byteCountsAt >= 0 &&
        strip < byteCounts) {
        const qint64 countAt = byteCountsAt + strip * byteCountBytes;
        const qint64 bytes = numberAt(readAt(countAt, byteCountBytes), 0, byteCountBytes, little);
        const qint64 most = (needed - strip * block) * width * samples * ((bitsPerSample + 7) / 8) * 2 + 4096;
        if (bytes > most)
            cut.patches.append({countAt, numberBytes(most, byteCountBytes, little)});
    }
    return cut;
}

// Reads a file forward, a byte at a time, in large reads.
class ForwardReader
{
public:
    ForwardReader(const ReadAt &readAt, qint64 at)
        : m_readAt(readAt),
          m_at(at)
    {}

    qint64 at() const { return m_at; }
    int next()
    {
        if (m_at - m_chunkAt >= m_chunk.size()) {
            m_chunkAt = m_at;
            m_chunk = m_readAt(m_at, 64 * 1024);
        }
        const int byte = byteAt(m_chunk, m_at - m_chunkAt);
        if (byte >= 0)
            ++m_at;
        return byte;
    }

private:
    const ReadAt &m_readAt;
    qint64 m_at;
    qint64 m_chunkAt = 0;
    QByteArray m_chunk;
};

// Where the sub-block after the one that completes the first pixels of a GIF's LZW data begins, for the
// data whose sub-blocks begin at data's position; -1 where the data ends first, is not as GIF codes it,
// or takes more than 2 bytes a pixel (codes of at most 12 bits give at least one pixel each, but for
// the clear codes): the decoder process reads this too, unbounded, for the budget. Only the length of
// each code's string is followed, as Qt's decoder builds its table.
qint64 gifPixelsEnd(ForwardReader &data, int smallestCode, qint64 pixels)
{
    const qint64 mostBytes = data.at() + 2 * pixels + 4096;
    constexpr int largestCodeBits = 12;
    if (smallestCode < 2 || smallestCode >= largestCodeBits)
        return -1;
    const int clearCode = 1 << smallestCode;
    std::vector<qint64> lengths(1 << largestCodeBits, 1);
    int codeBits = smallestCode + 1;
    int nextCode = clearCode + 2;
    int previous = -1;
    quint32 bits = 0;
    int bitCount = 0;
    qint64 count = 0;
    for (;;) {
        const int size = data.next();
        if (size <= 0)
            return -1;
        for (int i = 0; i < size; ++i) {
            const int byte = data.next();
            if (byte < 0)
                return -1;
            bits |= quint32(byte) << bitCount;
            bitCount += 8;
            while (bitCount >= codeBits) {
                const int code = int(bits & ((1u << codeBits) - 1));
                bits >>= codeBits;
                bitCount -= codeBits;
                if (code == clearCode) {
                    codeBits = smallestCode + 1;
                    nextCode = clearCode + 2;
                    previous = -1;
                    continue;
                }
                if (code == clearCode + 1 || code > nextCode)
                    return -1;
                if (previous < 0) {
                    count += 1;
                } else {
                    count += code < nextCode ? lengths[code] : lengths[previous] + 1;
                    if (nextCode < (1 << largestCodeBits)) {
                        lengths[nextCode++] = lengths[previous] + 1;
                        if (nextCode >= (1 << codeBits) && codeBits < largestCodeBits)
                            ++codeBits;
                    }
                }
                previous = code;
            }
        }
        if (count >= pixels)
            return data.at();
        if (data.at() > mostBytes)
            return -1;
    }
}

int gifColourTableBytes(int flags)
{
    return (flags & 0x80) ? 3 << ((flags & 7) + 1) : 0;
}

// The first image of a GIF: where its descriptor begins, and the descriptor's 10 bytes.
struct GifImage
{
    qint64 screenHeight = 0;
    qint64 at = 0;
    QByteArray descriptor;

    qint64 width() const { return numberAt(descriptor, 5, 2, true); }
    qint64 top() const { return numberAt(descriptor, 3, 2, true); }
    qint64 height() const { return numberAt(descriptor, 7, 2, true); }
    int flags() const { return byteAt(descriptor, 9); }
    bool interlaced() const { return flags() & 0x40; }
};

// The first image of the GIF that blocks reads from its start, up to the end of the image's descriptor;
// nothing for a GIF larger than any photo, or one that ends or breaks first.
std::optional<GifImage> firstGifImage(ForwardReader &blocks)
{
    QByteArray screen;
    for (int i = 0; i < 13; ++i)
        screen.append(char(blocks.next()));
    GifImage image;
    image.screenHeight = numberAt(screen, 8, 2, true);
    if ((!screen.startsWith("GIF87a") && !screen.startsWith("GIF89a")) || blocks.at() != 13 ||
        numberAt(screen, 6, 2, true) * image.screenHeight > largestPhotoPixels)
        return {};
    for (int i = gifColourTableBytes(byteAt(screen, 10)); i > 0; --i)
        blocks.next();
    for (int block = 0; block < mostGifBlocks; ++block) {
        const int introducer = blocks.next();
        if (introducer == 0x21) {
            // An extension: its label, then sub-blocks up to an empty one.
            blocks.next();
            for (int size = blocks.next(); size > 0 && ++block < mostGifBlocks; size = blocks.next())
                for (int i = 0; i < size; ++i)
                    blocks.next();
            continue;
        }
        if (introducer != 0x2C)
            return {};
        image.at = blocks.at() - 1;
        image.descriptor.append(char(introducer));
        for (int i = 1; i < 10; ++i)
            image.descriptor.append(char(blocks.next()));
        if (blocks.at() != image.at + 10 || image.width() <= 0)
            return {};
        return image;
    }
    return {};
}

std::optional<TopRowsCut> gifCut(const ReadAt &readAt, int rows)
{
    ForwardReader blocks(readAt, 0);
    const std::optional<GifImage> image = firstGifImage(blocks);
    // Interlaced rows come in four passes over the whole image, and their order depends on its height.
    if (!image || image->top() != 0 || image->interlaced() || image->screenHeight <= rows)
        return {};
    TopRowsCut cut{{{8, numberBytes(rows, 2, true)}}, rows};
    if (image->height() <= rows)
        return cut;
    cut.patches.append({image->at + 7, numberBytes(rows, 2, true)});
    // Qt decodes all of an image's data, also below its height; an empty sub-block after the rows
    // shown ends the image there.
    for (int i = gifColourTableBytes(image->flags()); i > 0; --i)
        blocks.next();
    const int smallestCode = blocks.next();
    if (const qint64 end = gifPixelsEnd(blocks, smallestCode, image->width() * rows); end >= 0)
        cut.patches.append({end, QByteArray(1, '\0')});
    return cut;
}

// The interlaced GIF whose top rows are worth reading alone.
bool isTallInterlacedGif(const std::optional<GifImage> &image, int rows)
{
    return image && image->top() == 0 && image->interlaced() && image->height() > rows &&
           image->screenHeight > rows;
}

// The colour indices of the image's first rows rows, decoded from the LZW data that data reads until
// all of them are complete; nothing where the data ends first or is not as GIF codes it.
std::optional<QByteArray> interlacedGifIndices(ForwardReader &data, const GifImage &image, int rows)
{
    constexpr int largestCodeBits = 12;
    const int smallestCode = data.next();
    if (smallestCode < 2 || smallestCode > 8)
        return {};
    const qint64 width = image.width();
    const qint64 height = image.height();
    QByteArray indices(width * rows, '\0');
    // The rows in the order the passes store them, from the first pass's every eighth.
    const int passFirst[] = {0, 4, 2, 1};
    const int passStep[] = {8, 8, 4, 2};
    int pass = 0;
    qint64 y = 0;
    qint64 x = 0;
    int rowsLeft = rows;
    const auto put = [&](quint8 index) {
        if (y < rows)
            indices[y * width + x] = char(index);
        if (++x < width)
            return;
        x = 0;
        if (y < rows)
            --rowsLeft;
        y += passStep[pass];
        while (y >= height && ++pass < 4)
            y = passFirst[pass];
    };

    const int clearCode = 1 << smallestCode;
    std::vector<quint16> prefix(1 << largestCodeBits);
    std::vector<quint8> suffix(1 << largestCodeBits);
    std::vector<quint8> string(1 << largestCodeBits);
    for (int i = 0; i < clearCode; ++i)
        suffix[size_t(i)] = quint8(i);
    int codeBits = smallestCode + 1;
    int nextCode = clearCode + 2;
    int previous = -1;
    quint8 first = 0;
    quint32 bits = 0;
    int bitCount = 0;
    while (rowsLeft > 0) {
        const int size = data.next();
        if (size <= 0)
            return {};
        for (int i = 0; i < size && rowsLeft > 0; ++i) {
            const int byte = data.next();
            if (byte < 0)
                return {};
            bits |= quint32(byte) << bitCount;
            bitCount += 8;
            while (bitCount >= codeBits && rowsLeft > 0) {
                const int code = int(bits & ((1u << codeBits) - 1));
                bits >>= codeBits;
                bitCount -= codeBits;
                if (code == clearCode) {
                    codeBits = smallestCode + 1;
                    nextCode = clearCode + 2;
                    previous = -1;
                    continue;
                }
                if (code == clearCode + 1 || code > nextCode || (previous < 0 && code > clearCode))
                    return {};
                if (previous < 0) {
                    first = quint8(code);
                    put(first);
                    previous = code;
                    continue;
                }
                // The string of code, last index first; a code not yet in the table is the previous
                // string and its own first index.
                size_t length = 0;
                int walk = code;
                if (code == nextCode) {
                    string[length++] = first;
                    walk = previous;
                }
                while (walk >= clearCode) {
                    string[length++] = suffix[size_t(walk)];
                    walk = prefix[size_t(walk)];
                }
                string[length++] = quint8(walk);
                first = quint8(walk);
                while (length > 0 && rowsLeft > 0)
                    put(string[--length]);
                if (nextCode < (1 << largestCodeBits)) {
                    prefix[size_t(nextCode)] = quint16(previous);
                    suffix[size_t(nextCode)] = first;
                    ++nextCode;
                    if (nextCode >= (1 << codeBits) && codeBits < largestCodeBits)
                        ++codeBits;
                }
                previous = code;
            }
        }
    }
    return indices;
}

// Colour indices as GIF's LZW data of literal codes only: 9 bits each, the table cleared before it needs
// a tenth.
QByteArray literalGifData(const QByteArray &indices)
{
    constexpr int clearCode = 256;
    constexpr int literalsPerClear = 254;
    QByteArray data;
    QByteArray block;
    quint32 bits = 0;
    int bitCount = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << bitCount;
        bitCount += 9;
        while (bitCount >= 8) {
            block.append(char(bits & 0xFF));
            bits >>= 8;
            bitCount -= 8;
            if (block.size() == 255) {
                data.append(char(block.size())).append(block);
                block.clear();
            }
        }
    };
    for (qsizetype i = 0; i < indices.size(); ++i) {
        if (i % literalsPerClear == 0)
            put(clearCode);
        put(quint8(indices.at(i)));
    }
    put(clearCode + 1);
    if (bitCount > 0)
        block.append(char(bits & 0xFF));
    if (!block.isEmpty())
        data.append(char(block.size())).append(block);
    return '\x08' + data + '\0';
}

} // namespace

std::optional<TopRowsCut> cutToTopRows(const ReadAt &readAt, int rows)
{
    if (rows <= 0)
        return {};
    const QByteArray start = readAt(0, 4);
    if (start.startsWith("\xFF\xD8"))
        return jpegCut(readAt, rows);
    if (start.startsWith("II") || start.startsWith("MM"))
        return tiffCut(readAt, rows);
    if (start.startsWith("GIF8"))
        return gifCut(readAt, rows);
    return {};
}

std::optional<QByteArray> interlacedGifTop(const ReadAt &readAt, int rows)
{
    ForwardReader blocks(readAt, 0);
    const std::optional<GifImage> image = firstGifImage(blocks);
    if (rows <= 0 || !isTallInterlacedGif(image, rows))
        return {};
    const QByteArray localTable = readAt(blocks.at(), gifColourTableBytes(image->flags()));
    for (qsizetype i = 0; i < localTable.size(); ++i)
        blocks.next();
    const std::optional<QByteArray> indices = interlacedGifIndices(blocks, *image, rows);
    if (!indices)
        return {};
    QByteArray gif = readAt(0, image->at);
    gif.replace(8, 2, numberBytes(rows, 2, true));
    QByteArray descriptor = image->descriptor;
    descriptor.replace(7, 2, numberBytes(rows, 2, true));
    descriptor[9] = char(image->flags() & ~0x40);
    return gif + descriptor + localTable + literalGifData(*indices) + ';';
}

bool isCutToTopRows(const ReadAt &readAt)
{
    return cutToTopRows(readAt, 1).has_value();
}

bool isSkippedScanWarning(const QString &message)
{
    return message.startsWith(u"Corrupt JPEG data: "_s) &&
           message.contains(u" extraneous bytes before marker"_s);
}
