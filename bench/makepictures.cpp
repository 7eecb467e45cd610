// Writes the benchmark's background pictures into a folder. Two families:
//  - gradients with fine detail (NAME like 8000x6000.jpg), for the fast paths: they compress 3 to 4 times
//    better than photos;
//  - noise-textured photos (noise-8000x6000.progressive.jpg ...): a soft gradient under per-pixel noise,
//    which compresses like a photo from a camera, in the kinds that cameras and web pages save: baseline
//    and progressive JPEG, plain and interlaced PNG, TIFF, WebP, plain and interlaced GIF.
// A picture that is already there is kept.

#include "noisephotos.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

enum class Texture
{
    Gradient,
    Noise
};

QImage makeImage(int width, int height, Texture texture)
{
    if (texture == Texture::Noise)
        return NoisePhotos::make(width, height);
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            line[3 * x] = uchar((x * 255 / width) ^ (y & 15));
            line[3 * x + 1] = uchar((y * 255 / height) ^ (x & 15));
            line[3 * x + 2] = uchar((x + y) & 255);
        }
    }
    return image;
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
        {250, 200, Texture::Noise, "png"},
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
        {8000, 6000, Texture::Noise, "gif"},
        {8000, 6000, Texture::Noise, "interlaced.gif"},
        {12000, 9000, Texture::Noise, "jpg"},
        {12000, 9000, Texture::Noise, "progressive.jpg"},
        {12000, 9000, Texture::Noise, "png"},
        {12000, 9000, Texture::Noise, "interlaced.png"},
        {12000, 9000, Texture::Noise, "tif"},
        {12000, 9000, Texture::Noise, "webp"},
        {12000, 9000, Texture::Noise, "gif"},
        {12000, 9000, Texture::Noise, "interlaced.gif"},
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
            written = NoisePhotos::writeInterlacedPng(image, path);
        } else if (kind.endsWith(u"gif"_s)) {
            written = NoisePhotos::writeGif(image, path, kind.startsWith(u"interlaced"_s));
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
