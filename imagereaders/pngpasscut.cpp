#include "pngpasscut.h"

#include "base/failure.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <memory>
#include <new>
#include <png.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int passCount = 7;
// What is read from the file at once, and what the rows not kept are inflated into at once.
constexpr qint64 readBlockBytes = 1 << 20;
constexpr size_t skippedBlockBytes = 256 << 10;

// The zlib stream that a PNG's IDAT chunks hold, one after the other, each checked against its CRC.
class IdatStream
{
public:
    explicit IdatStream(QIODevice &file)
        : m_file(file)
    {}

    // Gives zlib the stream's next bytes; false, with why, where the chunks end or are damaged.
    bool feed(z_stream &zlib, const char *&why)
    {
        while (m_left == 0) {
            if (m_inChunk && !endChunk(why))
                return false;
            if (!startChunk(why))
                return false;
        }
        const qint64 length = std::min(m_left, readBlockBytes);
        if (m_file.read(m_block.get(), length) != length) {
            why = "The file ends too early";
            return false;
        }
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef *>(m_block.get()), uInt(length));
        m_left -= length;
        zlib.next_in = reinterpret_cast<Bytef *>(m_block.get());
        zlib.avail_in = uInt(length);
        return true;
    }

    bool isValid() const { return m_block != nullptr; }

private:
    bool startChunk(const char *&why)
    {
        char header[8];
        if (m_file.read(header, 8) != 8) {
            why = "The file ends too early";
            return false;
        }
        const quint32 length = qFromBigEndian<quint32>(header);
        if (length > PNG_UINT_31_MAX) {
            why = "PNG unsigned integer out of range";
            return false;
        }
        // libpng's words for the end of the picture data before its rows.
        if (QByteArrayView(header + 4, 4) != "IDAT") {
            why = "Not enough image data";
            return false;
        }
        m_crc = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(header + 4), 4);
        m_left = length;
        m_inChunk = true;
        return true;
    }

    bool endChunk(const char *&why)
    {
        char stored[4];
        if (m_file.read(stored, 4) != 4) {
            why = "The file ends too early";
            return false;
        }
        if (qFromBigEndian<quint32>(stored) != m_crc) {
            why = "IDAT: CRC error";
            return false;
        }
        m_inChunk = false;
        return true;
    }

    QIODevice &m_file;
    const std::unique_ptr<char[]> m_block{new (std::nothrow) char[readBlockBytes]};
    qint64 m_left = 0;
    uLong m_crc = 0;
    bool m_inChunk = false;
};

// libpng's words for what zlib found, where zlib gives none of its own.
const char *zlibDamage(int result)
{
    switch (result) {
    case Z_NEED_DICT:
        return "missing LZ dictionary";
    case Z_MEM_ERROR:
        return "insufficient memory";
    case Z_BUF_ERROR:
        return "truncated";
    default:
        return "damaged LZ stream";
    }
}

QString damaged(const QString &why)
{
    return u"The PNG picture is damaged: %1."_s.arg(why);
}

class PassReader
{
public:
    PassReader(QIODevice &file, size_t widestRow)
        : m_stream(file),
          m_skippedBytes(std::max(skippedBlockBytes, widestRow)),
          m_skipped(new (std::nothrow) unsigned char[m_skippedBytes])
    {
        // The stream's Adler-32 sum lies at its end, which is never read: not worked out either (a
        // twentieth of the time), as libpng's PNG_IGNORE_ADLER32 has it.
        m_ready = inflateInit(&m_zlib) == Z_OK && inflateValidate(&m_zlib, 0) == Z_OK;
    }
    ~PassReader()
    {
        if (m_ready)
            inflateEnd(&m_zlib);
    }
    PassReader(const PassReader &) = delete;
    PassReader &operator=(const PassReader &) = delete;

    bool isValid() const { return m_ready && m_stream.isValid() && m_skipped; }

    // Inflates the next rowCount rows of rowLength bytes into rows, and checks the filter type of each.
    bool read(unsigned char *rows, size_t rowLength, size_t rowCount, QString *reason)
    {
        m_zlib.next_out = rows;
        m_zlib.avail_out = uInt(rowLength * rowCount);
        while (m_zlib.avail_out > 0) {
            const char *why = nullptr;
            if (m_zlib.avail_in == 0 && !m_stream.feed(m_zlib, why))
                return fail(reason, damaged(QString::fromLatin1(why)));
            const int result = inflate(&m_zlib, Z_NO_FLUSH);
            // The stream may end with the last row that it holds, but not before.
            if (result == Z_STREAM_END && m_zlib.avail_out > 0)
                return fail(reason, damaged(u"Not enough image data"_s));
            if (result != Z_OK && result != Z_STREAM_END)
                return fail(reason, damaged(u"IDAT: %1"_s.arg(
                                        QString::fromLatin1(m_zlib.msg ? m_zlib.msg : zlibDamage(result)))));
        }
        for (size_t row = 0; row < rowCount; ++row) {
            if (rows[row * rowLength] >= PNG_FILTER_VALUE_LAST)
                return fail(reason, damaged(u"bad adaptive filter value"_s));
        }
        return true;
    }

    // Inflates the next rowCount rows of rowLength bytes, checks their filter types, and keeps none.
    bool skip(size_t rowLength, quint64 rowCount, QString *reason)
    {
        const size_t rowsAtOnce = m_skippedBytes / rowLength;
        while (rowCount > 0) {
            const size_t now = size_t(std::min<quint64>(rowCount, rowsAtOnce));
            if (!read(m_skipped.get(), rowLength, now, reason))
                return false;
            rowCount -= now;
        }
        return true;
    }

private:
    IdatStream m_stream;
    z_stream m_zlib = {};
    bool m_ready = false;
    // Holds at least one row of the widest pass.
    const size_t m_skippedBytes;
    const std::unique_ptr<unsigned char[]> m_skipped;
};

// The bytes of each row of pass, with its filter type; 0 for a pass with no pixels in a row.
size_t passRowLength(const InterlacedPngShape &shape, int pass)
{
    const quint32 columns = PNG_PASS_COLS(shape.width, pass);
    // Rows of fewer than 8 bits a pixel end in a whole byte.
    return columns == 0 ? 0 : (size_t(columns) * size_t(shape.bitsPerPixel) + 7) / 8 + 1;
}

} // namespace

size_t interlacedCutBytes(const InterlacedPngShape &shape, quint32 shownHeight)
{
    size_t bytes = 0;
    for (int pass = 0; pass < passCount; ++pass)
        bytes += passRowLength(shape, pass) * PNG_PASS_ROWS(size_t(shownHeight), pass);
    return bytes;
}

bool cutInterlacedPasses(QIODevice &file, const InterlacedPngShape &shape, quint32 shownHeight,
                         unsigned char *rows, QString *reason)
{
    PassReader reader(file, passRowLength(shape, passCount - 1));
    if (!reader.isValid())
        return fail(reason, u"The PNG picture's rows do not fit in memory."_s);
    // The rows of a pass after the last one that keeps a row are never read.
    int lastKept = -1;
    for (int pass = 0; pass < passCount; ++pass) {
        if (passRowLength(shape, pass) > 0 && PNG_PASS_ROWS(size_t(shownHeight), pass) > 0)
            lastKept = pass;
    }
    for (int pass = 0; pass <= lastKept; ++pass) {
        const size_t rowLength = passRowLength(shape, pass);
        if (rowLength == 0)
            continue;
        const size_t kept = PNG_PASS_ROWS(size_t(shownHeight), pass);
        if (!reader.read(rows, rowLength, kept, reason))
            return false;
        rows += rowLength * kept;
        if (pass < lastKept &&
            !reader.skip(rowLength, quint64(PNG_PASS_ROWS(quint64(shape.height), pass)) - kept, reason))
            return false;
    }
    return true;
}
