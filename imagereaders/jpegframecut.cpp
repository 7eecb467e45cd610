/*
 * Walks a JPEG's marker segments up to its first scan and works out a smaller frame height that
 * still covers the wanted rows. The frame header is kept when met but judged only at the scan
 * header, because the scan's component count also decides whether to cut. The result pairs the new
 * height with the position of the two bytes that readCutJpeg()'s source overwrites while reading.
 * An empty result means that no cut is made.
 */
#include "jpegframecut.h"

#include "imagereaders/readbounds.h"

#include <algorithm>

namespace {

// More segments before the first scan than any picture has.
constexpr int mostSegments = 1000;

// The -1 outside bytes equals no byte value, so a short read fails the marker tests.
int byteAt(const QByteArray &bytes, qsizetype at)
{
    return at >= 0 && at < bytes.size() ? quint8(bytes.at(at)) : -1;
}

// A big-endian number of length bytes at at, or -1 where bytes ends first.
qint64 numberAt(const QByteArray &bytes, qsizetype at, int length)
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

} // namespace

std::optional<JpegFrameCut> jpegFrameCut(const ReadAt &readAt, int rows)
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
            // Moves one byte only, as the second 0xFF may itself start the marker.
            ++at;
            continue;
        }
        const qint64 length = numberAt(marker, 2, 2);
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
            // A sequential picture whose first scan holds every component is not cut: libjpeg can
            // decode it row by row and stop early.
            const int components = byteAt(frame, 5);
            const int scanComponents = byteAt(readAt(at + 4, 1), 0);
            if (components <= 0 || frame.size() != 6 + 3 * components || scanComponents <= 0 ||
                (!progressive && scanComponents >= components))
                return {};
            int tallestBlock = 1;
            for (int i = 0; i < components; ++i)
                tallestBlock = std::max(tallestBlock, byteAt(frame, 6 + 3 * i + 1) & 0x0F);
            const int rowsOfBlocks = 8 * tallestBlock;
            const qint64 height = numberAt(frame, 1, 2);
            if (height * numberAt(frame, 3, 2) > largestPhotoPixels)
                return {};
            // Whole rows of blocks, plus two that keep the false bottom edge away from the rows
            // shown: 600 rows in blocks of 16 give 608 + 32 = 640.
            const qint64 needed =
                (qint64(rows) + rowsOfBlocks - 1) / rowsOfBlocks * rowsOfBlocks + 2 * rowsOfBlocks;
            // A height of 0 comes later, in a DNL marker, which libjpeg does not read.
            if (height <= needed)
                return {};
            // The height follows marker (2), length (2) and precision (1). needed fits 16 bits,
            // being below height.
            return JpegFrameCut{frameAt + 5, quint16(needed)};
        } else if (kind == 0xDE || kind == 0xDF) {
            return {};
        }
        // length counts its own two bytes but not the marker's.
        at += 2 + length;
    }
    return {};
}
