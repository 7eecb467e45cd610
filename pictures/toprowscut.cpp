#include "toprowscut.h"

#include <QString>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// More segments before the first scan, directory entries or GIF blocks before the first image than any
// picture has.
constexpr int mostSegments = 1000;
constexpr qint64 mostDirectoryEntries = 1000;
constexpr int mostGifBlocks = 100'000;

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
    for (qint64 i = 0; i < entries; ++i) {
        const qsizetype entry = i * entryBytes;
        const qint64 tag = numberAt(directory, entry, 2, little);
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
        default:
            break;
        }
    }
    // With a plane a sample, the strips of each plane follow those of the one before, so fewer rows would
    // take the next plane's strips for this one's. Old-style JPEG (6) has tables of its own.
    if (width <= 0 || length <= 0 || orientation != 1 || compression == 6 || (planar != 1 && samples != 1))
        return {};
    const bool tiled = tileWidth >= 0 || tileLength >= 0;
    // Qt refuses a tile larger than the picture it decodes into.
    if (tiled && (tileWidth <= 0 || tileLength <= 0 || tileWidth > width))
        return {};
    const qint64 block = tiled ? tileLength : rowsPerStrip > 0 ? std::min(rowsPerStrip, length) : length;
    const qint64 needed = (qint64(rows) + block - 1) / block * block;
    if (needed >= length)
        return {};
    return TopRowsCut{{{lengthAt, numberBytes(needed, lengthBytes, little)}}, int(needed)};
}

std::optional<TopRowsCut> gifCut(const ReadAt &readAt, int rows)
{
    const QByteArray screen = readAt(0, 13);
    if (!screen.startsWith("GIF87a") && !screen.startsWith("GIF89a"))
        return {};
    const qint64 screenHeight = numberAt(screen, 8, 2, true);
    const int flags = byteAt(screen, 10);
    if (screenHeight < 0 || flags < 0)
        return {};
    qint64 at = 13 + ((flags & 0x80) ? 3 << ((flags & 7) + 1) : 0);
    for (int block = 0; block < mostGifBlocks; ++block) {
        const int introducer = byteAt(readAt(at, 1), 0);
        if (introducer == 0x21) {
            // An extension: its label, then sub-blocks up to an empty one.
            at += 2;
            int size = 0;
            do {
                size = byteAt(readAt(at, 1), 0);
                if (size < 0)
                    return {};
                at += 1 + size;
            } while (size > 0 && ++block < mostGifBlocks);
            continue;
        }
        if (introducer != 0x2C)
            return {};
        const QByteArray image = readAt(at, 10);
        const qint64 top = numberAt(image, 3, 2, true);
        const qint64 height = numberAt(image, 7, 2, true);
        const int imageFlags = byteAt(image, 9);
        // Interlaced rows come in four passes over the whole image, and their order depends on its height.
        if (top != 0 || height < 0 || imageFlags < 0 || (imageFlags & 0x40) || screenHeight <= rows)
            return {};
        TopRowsCut cut{{{8, numberBytes(rows, 2, true)}}, rows};
        if (height > rows)
            cut.patches.append({at + 7, numberBytes(rows, 2, true)});
        return cut;
    }
    return {};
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

bool isSkippedScanWarning(const QString &message)
{
    return message.startsWith(u"Corrupt JPEG data: "_s) &&
           message.contains(u" extraneous bytes before marker"_s);
}
