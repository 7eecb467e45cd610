// Writes the benchmark's background pictures into a folder: photos of several sizes as JPEG and PNG, and
// one progressive JPEG, as many cameras and web pages save them.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <cstdio>

using namespace Qt::StringLiterals;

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
        const char *format;
        bool progressive = false;
    };
    const Picture pictures[] = {{640, 480, "jpg"},         {640, 480, "png"},    {4000, 3000, "jpg"},
                                {4000, 3000, "png"},       {8000, 6000, "jpg"},  {8000, 6000, "png"},
                                {8000, 6000, "jpg", true}, {20000, 20000, "jpg"}};
    for (const Picture &p : pictures) {
        const QString path = folder.filePath(u"%1x%2%3.%4"_s.arg(p.width)
                                                 .arg(p.height)
                                                 .arg(p.progressive ? u".progressive"_s : QString())
                                                 .arg(QLatin1StringView(p.format)));
        if (QFile::exists(path))
            continue;
        // Gradients with some detail, so that the files compress like photos rather than flat colour.
        QImage image(p.width, p.height, QImage::Format_RGB32);
        for (int y = 0; y < p.height; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < p.width; ++x)
                line[x] =
                    qRgb((x * 255 / p.width) ^ (y & 15), (y * 255 / p.height) ^ (x & 15), (x + y) & 255);
        }
        QImageWriter writer(path);
        writer.setQuality(85);
        writer.setProgressiveScanWrite(p.progressive);
        if (!writer.write(image)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
