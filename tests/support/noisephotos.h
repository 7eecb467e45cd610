#pragma once

// Pictures that decode like photos from a camera: a soft gradient under per-pixel noise, which compresses
// as badly as a photo does (a gradient with fine detail compresses 3 to 4 times better, and so decodes
// faster than a photo of its size). Used by the hostile start-up tests, the tests of the pictures and the
// benchmarks; the callers link libpng.

#include <QFile>
#include <QImage>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <png.h>
#include <vector>

namespace NoisePhotos {

// The same picture at every run.
inline QImage make(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB888);
    quint32 state = 0x12345678;
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            // xorshift32
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int grain = int(state & 63) - 32;
            line[3 * x] = uchar(std::clamp(int(qint64(x) * 200 / width) + 30 + grain, 0, 255));
            line[3 * x + 1] = uchar(std::clamp(int(qint64(y) * 200 / height) + 30 + grain, 0, 255));
            line[3 * x + 2] = uchar(std::clamp(
                int(qint64(x + y) * 120 / (width + height)) + 44 + int((state >> 8) & 31), 0, 255));
        }
    }
    return image;
}

// Qt writes no interlaced PNG. compression is zlib's level.
inline bool writeInterlacedPng(const QImage &image, const QString &path, int compression = 6)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(size_t(image.height()));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, compression);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y)
        rows[size_t(y)] = const_cast<png_bytep>(image.constScanLine(y));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

// The rows of a GIF in the order that it stores them: four passes where it is interlaced.
inline std::vector<int> gifRowOrder(int height, bool interlaced)
{
    std::vector<int> order;
    order.reserve(size_t(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            order.push_back(y);
        return order;
    }
    const struct
    {
        int first, step;
    } passes[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto &pass : passes)
        for (int y = pass.first; y < height; y += pass.step)
            order.push_back(y);
    return order;
}

// Colour indices in the GIF's data sub-blocks, LZW-coded as GIF codes them: codes of 9 to 12 bits, least
// significant bit first, a clear code whenever the table is full.
class GifLzwWriter
{
public:
    explicit GifLzwWriter(QByteArray &out)
        : m_out(out),
          m_next(std::make_unique<std::array<std::array<quint16, 256>, 4096>>())
    {
        clearTable();
        put(clearCode);
    }

    void add(quint8 index)
    {
        if (m_prefix < 0) {
            m_prefix = index;
            return;
        }
        quint16 &entry = (*m_next)[size_t(m_prefix)][index];
        if (entry) {
            m_prefix = entry;
            return;
        }
        put(m_prefix);
        if (m_nextCode == 4096) {
            put(clearCode);
            clearTable();
        } else {
            entry = quint16(m_nextCode++);
            // The reader widens its codes one code later than the writer has assigned it.
            if (m_nextCode > (1 << m_codeBits) && m_codeBits < 12)
                ++m_codeBits;
        }
        m_prefix = index;
    }

    void finish()
    {
        if (m_prefix >= 0)
            put(m_prefix);
        put(endCode);
        if (m_bitCount > 0)
            byte(quint8(m_bits));
        if (!m_block.isEmpty())
            flushBlock();
        m_out.append('\0');
    }

private:
    static constexpr int clearCode = 256;
    static constexpr int endCode = 257;

    void clearTable()
    {
        for (auto &row : *m_next)
            row.fill(0);
        m_nextCode = endCode + 1;
        m_codeBits = 9;
    }

    void put(int code)
    {
        m_bits |= quint32(code) << m_bitCount;
        m_bitCount += m_codeBits;
        while (m_bitCount >= 8) {
            byte(quint8(m_bits & 0xFF));
            m_bits >>= 8;
            m_bitCount -= 8;
        }
    }

    void byte(quint8 value)
    {
        m_block.append(char(value));
        if (m_block.size() == 255)
            flushBlock();
    }

    void flushBlock()
    {
        m_out.append(char(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }

    QByteArray &m_out;
    QByteArray m_block;
    std::unique_ptr<std::array<std::array<quint16, 256>, 4096>> m_next;
    int m_prefix = -1;
    int m_nextCode = 0;
    int m_codeBits = 9;
    quint32 m_bits = 0;
    int m_bitCount = 0;
};

// Qt writes no GIF. The picture in 252 colours (6 levels of red and blue, 7 of green), plain or interlaced.
inline bool writeGif(const QImage &picture, const QString &path, bool interlaced)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB888);
    const auto little = [](int value) {
        QByteArray bytes(2, '\0');
        bytes[0] = char(value & 0xFF);
        bytes[1] = char((value >> 8) & 0xFF);
        return bytes;
    };
    QByteArray bytes = "GIF89a" + little(image.width()) + little(image.height());
    // A global table of 256 colours.
    bytes += QByteArray("\xF7\0\0", 3);
    for (int i = 0; i < 256; ++i) {
        const int r = i / 42 % 6, g = i / 6 % 7, b = i % 6;
        bytes += char(r * 51);
        bytes += char(g * 255 / 6);
        bytes += char(b * 51);
    }
    bytes += '\x2C' + little(0) + little(0) + little(image.width()) + little(image.height());
    bytes += char(interlaced ? 0x40 : 0);
    // The smallest code: 8 bits.
    bytes += '\x08';
    GifLzwWriter lzw(bytes);
    for (const int y : gifRowOrder(image.height(), interlaced)) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int r = (line[3 * x] * 5 + 127) / 255;
            const int g = (line[3 * x + 1] * 6 + 127) / 255;
            const int b = (line[3 * x + 2] * 5 + 127) / 255;
            lzw.add(quint8(r * 42 + g * 6 + b));
        }
    }
    lzw.finish();
    bytes += '\x3B';
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace NoisePhotos
