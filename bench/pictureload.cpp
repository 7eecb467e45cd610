// Loads one background picture the way the clock does at start-up (its decoder process started before Qt,
// the picture sent to it) and prints how long it took, how much the peak memory of this process grew, and
// the peak of the decoder process and its children. One picture per process, so that each peak is its
// own.
//
//   pictureload clip FILE     the clock's reader: only the part that the 250x200 window shows
//   pictureload whole FILE    a plain QImageReader of the whole file, without Qt's 128 MB limit, for
//   reference pictureload again FILE    the clock's reader, 10 times, once the decoder process is ready: what
//   each
//                             picture costs when the clock asks, as at start-up (the load times, in ms)
//   pictureload child FILE    the decoding child's work, in this process: the shown part decoded as the
//                             child decodes it, after every image plugin is loaded, its time and the growth
//                             of this process's peak RSS (child_peak_rss_kb of clip can miss the decoding
//                             child, whose peak is then that of the decoder process)
//   pictureload inflate FILE  zlib alone on an interlaced PNG, the floor of the clock's reader: its IDAT
//                             chunks' bytes, read beforehand, inflated into nothing as far as the last row
//                             that the window shows, with no CRC and no Adler-32 worked out (the time)

#include "imagereaders/shownpartreader.h"
#include "pictures/pictureloader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QThread>
#include <QtEndian>
#include <cstdio>
#include <optional>
#include <png.h>
#include <sys/resource.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The clock asks for its picture about 45 ms after the decoder process has started (bench/README.md):
// by then the decoder process has loaded its plugins and forked its next child.
int loadAgain(DecoderProcess decoder, const QString &path)
{
    PictureLoader loader(std::move(decoder));
    QThread::msleep(200);
    std::printf("load_ms=");
    for (int round = 0; round < 10; ++round) {
        QElapsedTimer elapsed;
        elapsed.start();
        QImage picture;
        QString error;
        if (!loader.load(path, QSize(250, 200), picture, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("%s%.3f", round ? "," : "", elapsed.nsecsElapsed() / 1e6);
        // As long as the clock takes to the next picture, at the least.
        QThread::msleep(50);
    }
    std::printf("\n");
    return 0;
}

int decodeAsTheChild(const QString &path)
{
    QBuffer nothing;
    nothing.open(QIODevice::ReadOnly);
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        QImageReader reader(&nothing, format);
        [[maybe_unused]] const bool readable = reader.canRead();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s\n", qPrintable(file.errorString()));
        return 1;
    }
    const long before = peakRssKb();
    QElapsedTimer elapsed;
    elapsed.start();
    QImage picture;
    QString error;
    // The bounds that the reader widened to, if it did: the usual ones where it did not.
    ReadBounds widened;
    const bool decoded = readShownPart(
        file, QSize(250, 200), [&widened](const ReadBounds &bounds) { widened = bounds; }, picture, &error);
    const double ms = elapsed.nsecsElapsed() / 1e6;
    if (!decoded)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    std::printf("decoded=%d decode_ms=%.3f decode_peak_rss_growth_kb=%ld size=%dx%d widened_cpu_s=%d "
                "widened_address_space_mb=%lld\n",
                decoded ? 1 : 0, ms, peakRssKb() - before, picture.width(), picture.height(),
                widened.processorSeconds, widened.addressSpaceBytes >> 20);
    return decoded ? 0 : 1;
}

// The bytes that an interlaced PNG's passes take in its zlib stream up to the last of its first rows.
qint64 interlacedBytesTo(quint32 width, quint32 height, int bitsPerPixel, quint32 rows)
{
    qint64 bytes = 0;
    int lastKept = 0;
    for (int pass = 0; pass < 7; ++pass) {
        if (PNG_PASS_COLS(width, pass) > 0 && PNG_PASS_ROWS(rows, pass) > 0)
            lastKept = pass;
    }
    for (int pass = 0; pass <= lastKept; ++pass) {
        const qint64 columns = PNG_PASS_COLS(width, pass);
        if (columns > 0)
            bytes += (1 + (columns * bitsPerPixel + 7) / 8) *
                     qint64(PNG_PASS_ROWS(pass < lastKept ? height : rows, pass));
    }
    return bytes;
}

int inflateAlone(const QString &path)
{
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (bytes.size() < 33 || bytes[28] == 0) {
        std::fprintf(stderr, "not an interlaced PNG\n");
        return 1;
    }
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const int channels = data[25] == 2 ? 3 : data[25] == 4 ? 2 : data[25] == 6 ? 4 : 1;
    const qint64 wanted = interlacedBytesTo(qFromBigEndian<quint32>(data + 16),
                                            qFromBigEndian<quint32>(data + 20), channels * data[24], 200);
    QElapsedTimer elapsed;
    elapsed.start();
    z_stream zlib = {};
    inflateInit(&zlib);
    inflateValidate(&zlib, 0);
    static uchar nothing[256 << 10];
    qint64 made = 0;
    for (qsizetype at = 8; made < wanted && at + 12 <= bytes.size();) {
        const qsizetype length = qFromBigEndian<quint32>(data + at);
        if (QByteArrayView(bytes).sliced(at + 4, 4) == "IDAT") {
            zlib.next_in = const_cast<uchar *>(data + at + 8);
            zlib.avail_in = uInt(std::min(length, bytes.size() - at - 8));
            while (zlib.avail_in > 0 && made < wanted) {
                const auto asked = uInt(std::min<qint64>(sizeof nothing, wanted - made));
                zlib.next_out = nothing;
                zlib.avail_out = asked;
                const int result = inflate(&zlib, Z_NO_FLUSH);
                made += asked - zlib.avail_out;
                if (result != Z_OK)
                    break;
            }
        }
        at += 12 + length;
    }
    inflateEnd(&zlib);
    std::printf("inflated=%lld of %lld inflate_ms=%.3f\n", made, wanted, elapsed.nsecsElapsed() / 1e6);
    return made == wanted ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    DecoderProcess decoder = DecoderProcess::start();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args[1] != u"clip"_s && args[1] != u"whole"_s && args[1] != u"again"_s &&
                             args[1] != u"child"_s && args[1] != u"inflate"_s)) {
        std::fprintf(stderr, "usage: pictureload clip|whole|again|child|inflate FILE\n");
        return 2;
    }
    const QString path = args[2];
    // Load the image plugins before the baseline, as the clock has by the time it reads its picture.
    {
        QImage warmUp(u":/none.png"_s);
    }
    if (args[1] == u"again"_s)
        return loadAgain(std::move(decoder), path);
    if (args[1] == u"child"_s)
        return decodeAsTheChild(path);
    if (args[1] == u"inflate"_s)
        return inflateAlone(path);
    const long before = peakRssKb();

    QElapsedTimer elapsed;
    elapsed.start();
    QImage picture;
    QString error;
    bool loaded = false;
    if (args[1] == u"clip"_s) {
        std::optional<PictureLoader> loader(std::in_place, std::move(decoder));
        loaded = loader->load(path, QSize(250, 200), picture, &error);
        // The decoder process ends here, so that its peak counts among the children's.
        loader.reset();
    } else {
        // Without Qt's 128 MB limit, so that the reference decodes the large photos too.
        QImageReader::setAllocationLimit(0);
        QImageReader reader(path);
        loaded = reader.read(&picture);
        if (!loaded)
            error = reader.errorString();
    }
    const double ms = elapsed.nsecsElapsed() / 1e6;
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    if (!loaded)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    std::printf("loaded=%d load_ms=%.3f peak_rss_growth_kb=%ld size=%dx%d child_peak_rss_kb=%ld\n",
                loaded ? 1 : 0, ms, peakRssKb() - before, picture.width(), picture.height(),
                children.ru_maxrss);
    return loaded ? 0 : 1;
}
