#pragma once

// Small files made to hurt a picture decoder, in every format that Qt's image plugins read here: headers
// that claim a huge size, tiny files that inflate to hundreds of megabytes, rows too wide to unfilter,
// and thousands of frames. Made at test time, in a few milliseconds each.

#include <QByteArray>
#include <QList>
#include <array>
#include <zlib.h>

namespace PictureBombs {

inline QByteArray bigEndian32(quint32 value)
{
    return QByteArray(1, char(value >> 24))
        .append(char(value >> 16))
        .append(char(value >> 8))
        .append(char(value));
}

inline QByteArray littleEndian16(quint16 value)
{
    return QByteArray(1, char(value & 0xFF)).append(char(value >> 8));
}

inline QByteArray littleEndian32(quint32 value)
{
    return littleEndian16(quint16(value)) + littleEndian16(quint16(value >> 16));
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    const QByteArray both = type + data;
    return bigEndian32(quint32(data.size())) + both +
           bigEndian32(
               quint32(::crc32(0, reinterpret_cast<const Bytef *>(both.constData()), uInt(both.size()))));
}

// A zlib stream of length zero bytes. Each block of zeros is flushed whole, so it does not depend on the
// ones before it and the same compressed block is repeated: 2 GB take 2 MB and a few milliseconds.
inline QByteArray zeroZlibStream(qint64 length)
{
    constexpr qint64 block = 8 << 20;
    const QByteArray zeros(block, '\0');
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const auto compress = [&stream](const QByteArray &input, int flush) {
        QByteArray output(qsizetype(deflateBound(&stream, uLong(input.size()))) + 64, '\0');
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));
        stream.avail_in = uInt(input.size());
        stream.next_out = reinterpret_cast<Bytef *>(output.data());
        stream.avail_out = uInt(output.size());
        deflate(&stream, flush);
        output.truncate(output.size() - qsizetype(stream.avail_out));
        return output;
    };
    QByteArray result = compress({}, Z_FULL_FLUSH);
    const qint64 whole = length / block;
    if (whole > 0) {
        result += compress(zeros, Z_FULL_FLUSH);
        if (whole > 1)
            result += compress(zeros, Z_FULL_FLUSH).repeated(qsizetype(whole - 1));
    }
    result += compress(zeros.left(qsizetype(length % block)), Z_FULL_FLUSH);
    deflateEnd(&stream);
    // The checksum of the whole, put together from that of each block.
    const uLong blockSum = adler32(1, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(block));
    uLong sum = 1;
    for (qint64 i = 0; i < whole; ++i)
        sum = adler32_combine(sum, blockSum, block);
    sum = adler32_combine(
        sum, adler32(1, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(length % block)),
        length % block);
    return result + QByteArray("\x03\x00", 2) + bigEndian32(quint32(sum));
}

// A PNG of zeros (black, or transparent). Interlaced, it cannot be read in part.
inline QByteArray zeroPng(quint32 width, quint32 height, int bitDepth, int colourType, bool interlaced)
{
    const int channels = colourType == 6 ? 4 : colourType == 2 ? 3 : colourType == 4 ? 2 : 1;
    const auto rowBytes = [&](qint64 pixels) {
        return pixels == 0 ? 0 : 1 + (pixels * channels * bitDepth + 7) / 8;
    };
    qint64 length = 0;
    if (interlaced) {
        // Adam7: each pass's first column and row, and its steps.
        const int x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
        const int dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; ++pass) {
            const qint64 columns =
                width > quint32(x0[pass]) ? (width - x0[pass] + dx[pass] - 1) / dx[pass] : 0;
            const qint64 rows =
                height > quint32(y0[pass]) ? (height - y0[pass] + dy[pass] - 1) / dy[pass] : 0;
            if (columns > 0)
                length += rows * rowBytes(columns);
        }
    } else {
        length = qint64(height) * rowBytes(width);
    }
    const QByteArray header = bigEndian32(width) + bigEndian32(height) + char(bitDepth) + char(colourType) +
                              QByteArray(2, '\0') + char(interlaced ? 1 : 0);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", zeroZlibStream(length)) + pngChunk("IEND", {});
}

// A PNG whose header claims width x height, with a few bytes of picture data.
inline QByteArray pngClaiming(quint32 width, quint32 height)
{
    const QByteArray header =
        bigEndian32(width) + bigEndian32(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", zeroZlibStream(64)) + pngChunk("IEND", {});
}

// A grey JPEG header of width x height with one scan of almost no data. Progressive, libjpeg keeps
// every coefficient of the picture, whatever part is asked for.
inline QByteArray jpegHeader(quint16 width, quint16 height, bool progressive)
{
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += QByteArray("\xFF\xDB\x00\x43\x00\x08", 6) + QByteArray(63, '\x01');
    jpeg += QByteArray(progressive ? "\xFF\xC2" : "\xFF\xC0", 2) + QByteArray("\x00\x0B\x08", 3);
    jpeg.append(char(height >> 8))
        .append(char(height & 0xFF))
        .append(char(width >> 8))
        .append(char(width & 0xFF));
    jpeg += QByteArray("\x01\x01\x11\x00", 4);
    jpeg += QByteArray("\xFF\xC4\x00\x15\x00\x01\x01", 7) + QByteArray(14, '\0') + QByteArray("\x00\x07", 2);
    jpeg += QByteArray("\xFF\xC4\x00\x14\x10\x01", 6) + QByteArray(15, '\0') + QByteArray(1, '\0');
    // A progressive file's first scan holds the DC coefficients alone.
    jpeg += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00", 8) + char(progressive ? 0 : 0x3F) + char(0);
    // The first block's DC: "10", then 72 (a light grey); every further block "0", no change.
    return jpeg + QByteArray("\xA4", 1) + QByteArray(63, '\0') + QByteArray("\xFF\xD9", 2);
}

// A BMP header of 24-bit pixels, with a height that may be negative (top-down), and no pixels.
inline QByteArray bmpHeader(qint32 width, qint32 height)
{
    QByteArray info = littleEndian32(40) + littleEndian32(quint32(width)) + littleEndian32(quint32(height)) +
                      littleEndian16(1) + littleEndian16(24) + QByteArray(24, '\0');
    return "BM" + littleEndian32(54) + QByteArray(4, '\0') + littleEndian32(54) + info + QByteArray(16, '\0');
}

// An icon file (or a cursor) whose one entry is a BMP or PNG picture claiming to be huge.
inline QByteArray iconFile(bool cursor, const QByteArray &picture)
{
    return littleEndian16(0) + littleEndian16(cursor ? 2 : 1) + littleEndian16(1) + QByteArray(4, '\0') +
           littleEndian16(1) + littleEndian16(32) + littleEndian32(quint32(picture.size())) +
           littleEndian32(22) + picture;
}

// A GIF of frames frames of width x height, each an LZW stream of one clear code and the end: tiny, but
// each frame is as large as the screen it claims.
inline QByteArray gif(quint16 width, quint16 height, int frames)
{
    QByteArray gif = "GIF89a" + littleEndian16(width) + littleEndian16(height) +
                     QByteArray("\x80\x00\x00", 3) + QByteArray("\x00\x00\x00\xFF\xFF\xFF", 6);
    const QByteArray frame = QByteArray("\x21\xF9\x04\x00\x00\x00\x00\x00", 8) + ',' + QByteArray(4, '\0') +
                             littleEndian16(width) + littleEndian16(height) +
                             QByteArray("\x00\x02\x02\x4C\x01\x00", 6);
    return gif + frame.repeated(frames) + ';';
}

// A TIFF of width x height RGB pixels in one strip: deflated zeros when inflating, else a few bytes.
inline QByteArray tiff(quint32 width, quint32 height, bool inflating)
{
    const QByteArray strip = inflating ? zeroZlibStream(qint64(width) * height * 3) : QByteArray(16, '\0');
    const quint32 bitsAt = 8;
    const quint32 stripAt = 16;
    const QList<std::array<quint32, 3>> entries = {
        {256, 4, width},   {257, 4, height}, {258, 3, bitsAt}, {259, 3, inflating ? 8u : 1u},   {262, 3, 2},
        {273, 4, stripAt}, {277, 3, 3},      {278, 4, height}, {279, 4, quint32(strip.size())},
    };
    QByteArray file = QByteArray("II*\0", 4) + littleEndian32(quint32(stripAt + strip.size()));
    file += littleEndian16(8) + littleEndian16(8) + littleEndian16(8) + littleEndian16(0);
    file += strip;
    file += littleEndian16(quint16(entries.size()));
    for (const auto &[tag, type, value] : entries) {
        file += littleEndian16(quint16(tag)) + littleEndian16(quint16(type));
        // Three bits per sample are stored apart; every other entry holds one value.
        const quint32 count = tag == 258 ? 3 : 1;
        file += littleEndian32(count) + (type == 3 && count == 1
                                             ? littleEndian16(quint16(value)) + littleEndian16(0)
                                             : littleEndian32(value));
    }
    return file + littleEndian32(0);
}

// A WebP in lossless form that claims width x height (at most 16384 each), with no picture data.
inline QByteArray webpLossless(quint32 width, quint32 height)
{
    const quint32 bits = (width - 1) | ((height - 1) << 14);
    const QByteArray payload = QByteArray("\x2F", 1) + littleEndian32(bits) + QByteArray(8, '\0');
    const QByteArray chunk = "VP8L" + littleEndian32(quint32(payload.size())) + payload;
    return "RIFF" + littleEndian32(quint32(4 + chunk.size())) + "WEBP" + chunk;
}

} // namespace PictureBombs
