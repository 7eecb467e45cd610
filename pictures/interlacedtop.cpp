#include "interlacedtop.h"

#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <zlib.h>

namespace {

// Where each of the seven passes starts in the picture, and how far apart its pixels are.
struct Pass
{
    quint32 xStart;
    quint32 yStart;
    quint32 xStep;
    quint32 yStep;
};
constexpr Pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// How many of the positions start, start + step, … lie below size.
quint32 positionsBelow(quint32 size, quint32 start, quint32 step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

size_t bytesOf(quint32 pixels, int bitsPerPixel)
{
    return (size_t(pixels) * size_t(bitsPerPixel) + 7) / 8;
}

// Small enough to stay in the processor's cache.
constexpr size_t readBlock = 128 * 1024;
constexpr size_t discardBlock = 128 * 1024;

// The picture data: the IDAT chunks' contents, one zlib stream, inflated as it is asked for.
class PictureData
{
public:
    explicit PictureData(QIODevice &file)
        : m_file(file),
          m_input(readBlock)
    {
        m_started = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    }
    ~PictureData()
    {
        if (m_started)
            inflateEnd(&m_stream);
    }
    PictureData(const PictureData &) = delete;
    PictureData &operator=(const PictureData &) = delete;

    // The next size bytes of the picture data into out.
    bool inflateInto(uchar *out, size_t size)
    {
        if (!m_started)
            return failed(m_stream.msg ? m_stream.msg : "zlib cannot start");
        if (!m_headerRead && !readHeader())
            return false;
        m_stream.next_out = out;
        m_stream.avail_out = uInt(size);
        while (m_stream.avail_out > 0) {
            if (m_stream.avail_in == 0 && !refill())
                return false;
            const int inflated = inflate(&m_stream, Z_NO_FLUSH);
            if (inflated == Z_STREAM_END && m_stream.avail_out > 0)
                return failed("its picture data ends before its last rows");
            if (inflated != Z_OK && inflated != Z_STREAM_END && inflated != Z_BUF_ERROR)
                return failed(m_stream.msg ? m_stream.msg : "its picture data cannot be inflated");
        }
        return true;
    }

    bool skip(size_t size)
    {
        std::vector<uchar> discarded(std::min(size, discardBlock));
        while (size > 0) {
            const size_t part = std::min(size, discarded.size());
            if (!inflateInto(discarded.data(), part))
                return false;
            size -= part;
        }
        return true;
    }

    const char *error() const { return m_error; }

private:
    bool failed(const char *error)
    {
        m_error = error;
        return false;
    }

    bool readExactly(void *into, qint64 size)
    {
        return m_file.read(static_cast<char *>(into), size) == size || failed("the file ends too early");
    }

    // The next block of the chunk's data, after the next IDAT chunk's header where a chunk has ended.
    bool refill()
    {
        while (m_chunkLeft == 0) {
            if (m_inChunk) {
                quint32 crc = 0;
                if (!readExactly(&crc, 4))
                    return false;
                if (qFromBigEndian(crc) != quint32(m_crc))
                    return failed("IDAT: CRC error");
            }
            uchar header[8];
            if (!readExactly(header, 8))
                return false;
            if (std::memcmp(header + 4, "IDAT", 4) != 0)
                return failed("Not enough image data");
            m_chunkLeft = qFromBigEndian<quint32>(header);
            if (m_chunkLeft > 0x7fffffff)
                return failed("PNG unsigned integer out of range");
            m_crc = crc32(0, header + 4, 4);
            m_inChunk = true;
        }
        const quint32 part = std::min<quint32>(m_chunkLeft, quint32(m_input.size()));
        if (!readExactly(m_input.data(), part))
            return false;
        m_crc = crc32(m_crc, m_input.data(), part);
        m_chunkLeft -= part;
        m_stream.next_in = m_input.data();
        m_stream.avail_in = part;
        return true;
    }

    // The zlib stream's header, read here, so that zlib inflates the bare deflate stream behind it and
    // sums nothing.
    bool readHeader()
    {
        uchar header[2];
        for (uchar &byte : header) {
            if (m_stream.avail_in == 0 && !refill())
                return false;
            byte = *m_stream.next_in++;
            --m_stream.avail_in;
        }
        const bool deflate = (header[0] & 0x0f) == Z_DEFLATED && (header[0] >> 4) <= 7;
        const bool presetDictionary = header[1] & 0x20;
        if (!deflate || presetDictionary || (header[0] * 256 + header[1]) % 31 != 0)
            return failed("incorrect header check");
        m_headerRead = true;
        return true;
    }

    QIODevice &m_file;
    z_stream m_stream = {};
    bool m_started = false;
    bool m_headerRead = false;
    std::vector<uchar> m_input;
    bool m_inChunk = false;
    quint32 m_chunkLeft = 0;
    uLong m_crc = 0;
    const char *m_error = nullptr;
};

int paeth(int left, int up, int upLeft)
{
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return left;
    return toUp <= toUpLeft ? up : upLeft;
}

// Undoes the filter of a row's first size bytes: each byte depends only on the bytes before it in its
// row and in the row above (prior), so the bytes beyond need not be unfiltered.
bool unfilter(uchar filter, uchar *row, const uchar *prior, size_t size, size_t distance)
{
    const auto left = [row, distance](size_t i) {
        return i >= distance ? row[i - distance] : 0;
    };
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = distance; i < size; ++i)
            row[i] = uchar(row[i] + row[i - distance]);
        return true;
    case 2:
        for (size_t i = 0; i < size; ++i)
            row[i] = uchar(row[i] + prior[i]);
        return true;
    case 3:
        for (size_t i = 0; i < size; ++i)
            row[i] = uchar(row[i] + (left(i) + prior[i]) / 2);
        return true;
    case 4:
        for (size_t i = 0; i < size; ++i)
            row[i] = uchar(row[i] + paeth(left(i), prior[i], i >= distance ? prior[i - distance] : 0));
        return true;
    default:
        return false;
    }
}

// Puts the first count pixels of a pass's row into their places in the picture's row.
void spread(const uchar *passRow, quint32 count, const Pass &pass, int bitsPerPixel, uchar *pictureRow)
{
    if (bitsPerPixel >= 8) {
        const size_t bytes = size_t(bitsPerPixel) / 8;
        for (quint32 i = 0; i < count; ++i)
            std::memcpy(pictureRow + (pass.xStart + size_t(i) * pass.xStep) * bytes, passRow + i * bytes,
                        bytes);
        return;
    }
    // Pixels of 1, 2 or 4 bits, the leftmost in the highest bits of a byte.
    const int mask = (1 << bitsPerPixel) - 1;
    for (quint32 i = 0; i < count; ++i) {
        const size_t from = size_t(i) * size_t(bitsPerPixel);
        const size_t to = (pass.xStart + size_t(i) * pass.xStep) * size_t(bitsPerPixel);
        const int value = (passRow[from / 8] >> (8 - bitsPerPixel - int(from % 8))) & mask;
        const int shift = 8 - bitsPerPixel - int(to % 8);
        pictureRow[to / 8] = uchar((pictureRow[to / 8] & ~(mask << shift)) | (value << shift));
    }
}

} // namespace

bool readInterlacedTop(QIODevice &file, const InterlacedLayout &layout, std::vector<uchar> &rows,
                       const char *&error)
{
    PictureData data(file);
    const auto failed = [&data, &error] {
        error = data.error();
        return false;
    };
    const size_t shownRowBytes = layout.shownRowBytes();
    rows.assign(shownRowBytes * layout.shownHeight, 0);
    // A filter looks back by a whole pixel, or by a byte where pixels are smaller.
    const size_t distance = std::max(size_t(layout.bitsPerPixel) / 8, size_t(1));
    std::vector<uchar> row;
    std::vector<uchar> prior;
    for (const Pass &pass : adam7) {
        const quint32 passWidth = positionsBelow(layout.width, pass.xStart, pass.xStep);
        const quint32 passHeight = positionsBelow(layout.height, pass.yStart, pass.yStep);
        // An empty pass has no rows in the file, not even their filter bytes.
        if (passWidth == 0 || passHeight == 0)
            continue;
        const size_t rowBytes = 1 + bytesOf(passWidth, layout.bitsPerPixel);
        const quint32 shownRows = positionsBelow(layout.shownHeight, pass.yStart, pass.yStep);
        const quint32 shownColumns = positionsBelow(layout.shownWidth, pass.xStart, pass.xStep);
        const size_t usedBytes = bytesOf(shownColumns, layout.bitsPerPixel);
        row.resize(rowBytes);
        prior.assign(usedBytes, 0);
        for (quint32 r = 0; r < shownRows; ++r) {
            if (!data.inflateInto(row.data(), rowBytes))
                return failed();
            if (!unfilter(row[0], row.data() + 1, prior.data(), usedBytes, distance)) {
                error = "bad adaptive filter value";
                return false;
            }
            spread(row.data() + 1, shownColumns, pass, layout.bitsPerPixel,
                   rows.data() + size_t(pass.yStart + r * pass.yStep) * shownRowBytes);
            std::copy_n(row.begin() + 1, usedBytes, prior.begin());
        }
        // The last pass completes the shown rows: what comes after them is not read.
        const bool last = &pass == &adam7[std::size(adam7) - 1];
        if (!last && !data.skip(size_t(passHeight - shownRows) * rowBytes))
            return failed();
    }
    return true;
}
