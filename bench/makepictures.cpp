// Writes the benchmark's background pictures into a folder. Two families:
//  - gradients with fine detail (NAME like 8000x6000.jpg), for the fast paths: they compress 3 to 4 times
//    better than photos;
//  - noise-textured photos (noise-8000x6000.progressive.jpg ...): a soft gradient under per-pixel noise,
//    which compresses like a photo from a camera, in the kinds that cameras and web pages save: baseline
//    and progressive JPEG, plain and interlaced PNG, TIFF, WebP.
// A picture that is already there is kept.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <png.h>

using namespace Qt::StringLiterals;

namespace {

enum class Texture
{
    Gradient,
    Noise
};

QImage makeImage(int width, int height, Texture texture)
{
    QImage image(width, height, QImage::Format_RGB888);
    quint32 state = 0x12345678;
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            int r = 0;
            int g = 0;
            int b = 0;
            if (texture == Texture::Gradient) {
                r = (x * 255 / width) ^ (y & 15);
                g = (y * 255 / height) ^ (x & 15);
                b = (x + y) & 255;
            } else {
                // xorshift32: the same noise at every run.
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                const int grain = int(state & 63) - 32;
                r = std::clamp(int(qint64(x) * 200 / width) + 30 + grain, 0, 255);
                g = std::clamp(int(qint64(y) * 200 / height) + 30 + grain, 0, 255);
                b = std::clamp(int(qint64(x + y) * 120 / (width + height)) + 60 + int((state >> 8) & 31) - 16,
                               0, 255);
            }
            line[3 * x] = uchar(r);
            line[3 * x + 1] = uchar(g);
            line[3 * x + 2] = uchar(b);
        }
    }
    return image;
}

// Qt writes no interlaced PNG.
bool writeInterlacedPng(const QImage &image, const QString &path)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_bytep> rows(size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows[size_t(y)] = const_cast<png_bytep>(image.constScanLine(y));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: makepictures FOLDER\n");
        return 2;
    }
    const QDir folder(app.arguments()[1]);
    struct Picture
    {
        int width, height;
        Texture texture;
        const char *kind;
    };
    const Picture pictures[] = {
        {640, 480, Texture::Gradient, "jpg"},
        {640, 480, Texture::Gradient, "png"},
        {4000, 3000, Texture::Gradient, "jpg"},
        {4000, 3000, Texture::Gradient, "png"},
        {8000, 6000, Texture::Gradient, "jpg"},
        {8000, 6000, Texture::Gradient, "png"},
        {8000, 6000, Texture::Gradient, "progressive.jpg"},
        {20000, 20000, Texture::Gradient, "jpg"},
        {8000, 6000, Texture::Noise, "jpg"},
        {8000, 6000, Texture::Noise, "progressive.jpg"},
        {8000, 6000, Texture::Noise, "png"},
        {8000, 6000, Texture::Noise, "interlaced.png"},
        {8000, 6000, Texture::Noise, "tif"},
        {8000, 6000, Texture::Noise, "webp"},
        {12000, 9000, Texture::Noise, "jpg"},
        {12000, 9000, Texture::Noise, "progressive.jpg"},
        {12000, 9000, Texture::Noise, "png"},
        {12000, 9000, Texture::Noise, "interlaced.png"},
    };
    for (const Picture &p : pictures) {
        const QString kind = QLatin1StringView(p.kind);
        const QString path =
            folder.filePath(u"%1%2x%3.%4"_s.arg(p.texture == Texture::Noise ? u"noise-"_s : QString())
                                .arg(p.width)
                                .arg(p.height)
                                .arg(kind));
        if (QFile::exists(path))
            continue;
        QImage image = makeImage(p.width, p.height, p.texture);
        bool written = false;
        if (kind == u"interlaced.png"_s) {
            written = writeInterlacedPng(image, path);
        } else {
            QImageWriter writer(path, kind.section(u'.', -1).toLatin1());
            writer.setQuality(85);
            writer.setProgressiveScanWrite(kind.startsWith(u"progressive"_s));
            // LZW, as cameras and scanners write it.
            writer.setCompression(1);
            if (kind == u"png"_s)
                writer.setCompression(-1);
            written = writer.write(image);
        }
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
