#pragma once

// Pictures that decode like photos from a camera: a soft gradient under per-pixel noise, which compresses
// as badly as a photo does (a gradient with fine detail compresses 3 to 4 times better, and so decodes
// faster than a photo of its size). Used by the hostile start-up tests and the benchmarks; the callers
// link libpng.

#include <QFile>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdio>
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

} // namespace NoisePhotos
