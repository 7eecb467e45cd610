// Every format's reader, through the decoder process as the clock reads a picture, shows the top of a
// whole decode; a JPEG's frame header is cut only where its top rows stay the same, and libjpeg's report of
// the scans passed over stays out of the log, by its code, while its other warnings reach it.

#include "imagereaders/shownpartreader.h"

#include "imagereaders/jpegframecut.h"
#include "noisephotos.h"
#include "pictures/pictureanswer.h"
#include "pictures/pictureloader.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The window's height decides the cut heights expected below: 200 rows fill 25 block rows of 8
// lines, or 13 of 16, and the cuts of 216 and 240 rows are 27 and 15 such rows, two more in each
// case.
const QSize window(250, 200);

// Fine detail in every colour down to row detailRows, then one colour, so that a decoder that cut or
// smoothed the picture differently from a whole decode would show it, and so that a progressive JPEG
// codes the plain rows below in runs of empty blocks that reach past any cut.
QImage pattern(QSize size, int detailRows = 300)
{
    // Format_RGB32 matters beyond the look: jpegFile reads the scan lines as QRgb, so a picture in
    // another pixel format would be misread there.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    // Both loops stop at the picture's own edge, so a picture of 203 rows gets detail in all of
    // them. Columns from 400 on keep the plain colour. Pixel (10, 20) becomes red 90, green 200,
    // blue 90.
    for (int y = 0; y < std::min(size.height(), detailRows); ++y)
        for (int x = 0; x < std::min(size.width(), 400); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (x * y) % 256, (x ^ y) * 3 % 256));
    return image;
}

QImage wholeDecode(const QString &path)
{
    QImageReader reader(path);
    // Zero lifts Qt's allocation limit, so that the reference picture cannot come out null merely
    // for its size.
    reader.setAllocationLimit(0);
    return reader.read();
}

// How libjpeg writes a JPEG of the pattern.
struct JpegKind
{
    // The colours stored in the file. The samples handed to libjpeg are grey, RGB or CMYK to suit,
    // and libjpeg converts them.
    J_COLOR_SPACE colours = JCS_YCbCr;
    // Of the first component; the others are sampled once a block.
    int horizontal = 2;
    // With the others at 1x1, 2x2 here is 4:2:0, 2x1 is 4:2:2 and 1x1 is 4:4:4. Two lines of
    // blocks make each row of coded units 16 lines high instead of 8, which is why the expected
    // cut is 240 rows in one case and 216 in the other.
    int vertical = 2;
    // Takes precedence over scanEachComponent, which has an effect only where this is false.
    bool progressive = true;
    // A sequential JPEG with each component in a scan of its own.
    bool scanEachComponent = false;
    bool arithmetic = false;
    // Counted in coded units (MCUs), not rows; 0 here and in restartRows writes no restart
    // markers.
    int restartBlocks = 0;
    // Above 0 it overrides restartBlocks: libjpeg then works out the interval for each scan from
    // the units in that scan's rows.
    int restartRows = 0;
};

// Compresses in memory, one scan line at a time. The order of the calls is libjpeg's: input
// description, defaults, stored colours, then whatever departs from the defaults, all before the
// compression starts. The standard error handler ends the process on a fatal error, so no failure
// is returned to the caller.
QByteArray jpegFile(const QImage &picture, const JpegKind &kind)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // Must be set before jpeg_create_compress, which already reports its errors through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and replaces it as the file grows, so the pointer and the size
    // hold the finished file only after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(picture.width());
    info.image_height = JDIMENSION(picture.height());
    const bool grey = kind.colours == JCS_GRAYSCALE;
    const bool inks = kind.colours == JCS_CMYK || kind.colours == JCS_YCCK;
    info.input_components = grey ? 1 : inks ? 4 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : inks ? JCS_CMYK : JCS_RGB;
    // Reads the input colour space set just above, and resets the scans, restarts and sampling, so
    // every other choice has to come after it.
    jpeg_set_defaults(&info);
    // Decides the number of components and gives each its default sampling, so the factors are
    // overwritten only after this call.
    jpeg_set_colorspace(&info, kind.colours);
    jpeg_set_quality(&info, 90, TRUE);
    info.comp_info[0].h_samp_factor = kind.horizontal;
    info.comp_info[0].v_samp_factor = kind.vertical;
    // For YCCK this includes the fourth component, the black, which libjpeg would otherwise sample
    // like the first. For grey the loop has nothing to do.
    for (int i = 1; i < info.num_components; ++i)
        info.comp_info[i].h_samp_factor = info.comp_info[i].v_samp_factor = 1;
    info.arith_code = kind.arithmetic;
    info.restart_interval = unsigned(kind.restartBlocks);
    info.restart_in_rows = kind.restartRows;
    // Declared outside the branch because libjpeg keeps only a pointer to the scans, which must
    // stay alive until the compression is finished.
    std::vector<jpeg_scan_info> scans;
    if (kind.progressive) {
        // Builds its list of scans from the components and the stored colour space, so it has to
        // follow jpeg_set_colorspace.
        jpeg_simple_progression(&info);
    } else if (kind.scanEachComponent) {
        // Each scan holds one component with all its coefficients, 0 to 63, in full precision.
        // Without this branch or the one above, libjpeg writes a sequential file with all
        // components in a single scan.
        for (int i = 0; i < info.num_components; ++i)
            scans.push_back({1, {i, 0, 0, 0}, 0, 63, 0, 0});
        info.scan_info = scans.data();
        info.num_scans = int(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(picture.width()) * size_t(info.input_components));
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (info.next_scanline < info.image_height) {
        const QRgb *pixels = reinterpret_cast<const QRgb *>(picture.constScanLine(int(info.next_scanline)));
        for (int x = 0; x < picture.width(); ++x) {
            const int r = qRed(pixels[x]), g = qGreen(pixels[x]), b = qBlue(pixels[x]);
            JSAMPLE *sample = row.data() + size_t(x) * size_t(info.input_components);
            if (grey) {
                sample[0] = JSAMPLE(qGray(pixels[x]));
            } else if (inks) {
                sample[0] = JSAMPLE(r);
                sample[1] = JSAMPLE(g);
                sample[2] = JSAMPLE(b);
                sample[3] = JSAMPLE(255 - (x + int(info.next_scanline)) % 128);
            } else {
                sample[0] = JSAMPLE(r);
                sample[1] = JSAMPLE(g);
                sample[2] = JSAMPLE(b);
            }
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // A deep copy, which is why libjpeg's buffer can be freed straight after it.
    const QByteArray bytes(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

// The offset of the JPEG's frame header (its SOF marker).
qsizetype frameAt(const QByteArray &jpeg)
{
    // Starts behind the two bytes of the start marker and steps from segment to segment. A
    // segment's length counts its own two bytes but not the marker's two: one at 2 with length 16
    // is followed by one at 20. The input has to be a JPEG whose frame header comes before its
    // first scan, as jpegFile writes it.
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        const quint8 marker = quint8(jpeg.at(at + 1));
        // C4, C8 and CC lie within the range of the frame markers but are none: they stand for
        // Huffman tables, a reserved extension and arithmetic coding conditions.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            return at;
        at += 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2);
    }
    return -1;
}

QByteArray withHeight(QByteArray jpeg, quint16 height)
{
    // The height follows the marker (2 bytes), the length (2) and the precision (1). The JPEG must
    // have a frame header, as the offset is used unchecked. Only the header changes; the scans
    // keep the rows they were coded with.
    qToBigEndian(height, jpeg.data() + frameAt(jpeg) + 5);
    return jpeg;
}

QByteArray written(const QImage &picture, const char *format, int compression = 1)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // For TIFF, 1 is LZW and 0 is no compression. A failed write gives an empty array, which the
    // test then rejects by its check for empty bytes.
    writer.setCompression(compression);
    return writer.write(picture) ? buffer.data() : QByteArray();
}

// The pattern saved as PNG and converted by ImageMagick with arguments; empty where it is not installed.
QByteArray converted(const QImage &picture, const QStringList &arguments, const QString &output)
{
    const QString convert = u"/usr/bin/convert"_s;
    QTemporaryDir dir;
    const QString source = dir.filePath(u"source.png"_s);
    // The PNG keeps the picture lossless on its way to the converter.
    if (!QFile::exists(convert) || !picture.save(source))
        return {};
    const QString target = dir.filePath(u"converted"_s);
    // The arguments come after the source, so they act on the picture already read. The prefix in
    // output, as in "TIFF:%1", sets the format, since the target's name has no extension. A
    // converter that crashes or cannot start gives a negative result, which counts as failure too.
    if (QProcess::execute(convert, QStringList{source} + arguments + QStringList{output.arg(target)}) != 0)
        return {};
    QFile file(target);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray gifFile(const QImage &picture, bool interlaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"picture.gif"_s);
    QFile file(path);
    // The order of the conditions matters: the file exists only once writeGif has succeeded. It is
    // read whole here because the directory is deleted on return.
    return NoisePhotos::writeGif(picture, path, interlaced) && file.open(QIODevice::ReadOnly) ? file.readAll()
                                                                                              : QByteArray();
}

ReadAt readerOf(const QByteArray &bytes)
{
    // The array is captured by value, so the reader may outlive the caller's. A read across the
    // end gives what is left: of 10 bytes, 4 asked for at offset 8 give 2. An offset outside the
    // array gives none.
    return [bytes](qint64 offset, qsizetype length) {
        return offset >= 0 && offset <= bytes.size() ? bytes.mid(offset, length) : QByteArray();
    };
}

// How a picture is read: a JPEG through its frame header cut to the rows shown, or by its reader's rows.
enum class Decoded
{
    Cut,
    // Also stands for a JPEG for which no cut is offered, such as a sequential one with a single
    // scan.
    Rows,
    // Refused as broken before the rows shown, which a whole decode shows in part.
    Refused
};

// Asks jpegFrameCut directly, apart from the loader, and so cannot tell a refused file: the test
// expects Rows for those as well.
Decoded decodedAs(const QByteArray &bytes)
{
    return jpegFrameCut(readerOf(bytes), window.height()) ? Decoded::Cut : Decoded::Rows;
}

// libtiff's own whole decode (TIFFReadRGBAImageOriented), top-left first, which the TIFF reader's rows
// are a corner of.
QImage libtiffWholeDecode(const QString &path)
{
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return {};
    uint32_t width = 0, height = 0;
    uint16_t samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    uint16_t extra = 0;
    uint16_t *extraTypes = nullptr;
    // Defaulted, so a file without the tag counts as having no extra samples, and its picture is
    // then treated as opaque.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    // libtiff delivers colours already multiplied by alpha, hence the premultiplied format. It
    // packs each pixel into 32 bits with red lowest, which on a little-endian machine is this
    // format's byte order, and rows of 4-byte pixels need no padding, so libtiff can write into
    // the image directly.
    QImage image(int(width), int(height),
                 extra > 0 ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
    // The final 0 tells libtiff to carry on after an error in the data instead of stopping.
    const bool read =
        TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t *>(image.bits()),
                                  ORIENTATION_TOPLEFT, 0) == 1;
    TIFFClose(tiff);
    return read ? image : QImage();
}

// The file at name in dir, which holds bytes; empty where it cannot be written.
QString writtenTo(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // The comparison catches a short write. The caller gets the path only after QFile's destructor
    // has flushed and closed the file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

QByteArray cutBytes(QByteArray bytes, const JpegFrameCut &cut)
{
    // Changes the two height bytes alone, so the scans still hold data for the rows below the cut.
    // The parameter is a copy; the caller's bytes stay whole.
    qToBigEndian<quint16>(cut.height, bytes.data() + cut.heightAt);
    return bytes;
}

} // namespace

// Qt Test runs each slot once for every row that the slot of the same name ending in _data adds.
// The pictures compared with a whole decode go through the one loader, and so through the process
// given at construction; the other two tests call the reading code within this process.
class ShownPartReaderTest : public QObject
{
    Q_OBJECT

public:
    explicit ShownPartReaderTest(DecoderProcess process)
        : m_loader(std::move(process))
    {}

private Q_SLOTS:
    void shouldCutOnlyWhereTheTopRowsStayTheSame_data();
    void shouldCutOnlyWhereTheTopRowsStayTheSame();
    void shouldShowTheTopOfAWholeDecode_data();
    void shouldShowTheTopOfAWholeDecode();
    void shouldKeepOnlyTheSkippedScansOutOfTheLog_data();
    void shouldKeepOnlyTheSkippedScansOutOfTheLog();

private:
    PictureLoader m_loader;
};

void ShownPartReaderTest::shouldCutOnlyWhereTheTopRowsStayTheSame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The rows that the cut picture claims; 0 for no cut.
    QTest::addColumn<int>("height");

    const QImage tall = pattern(QSize(640, 1200));
    const QByteArray progressive = jpegFile(tall, {});
    // 200 rows reach into the 13th row of 16 lines; the cut keeps 15 of them, 240 rows.
    QTest::newRow("progressive JPEG, 4:2:0") << progressive << 240;
    QTest::newRow("progressive JPEG, 4:2:2") << jpegFile(tall, {.vertical = 1}) << 216;
    QTest::newRow("progressive JPEG, 4:4:4") << jpegFile(tall, {.horizontal = 1, .vertical = 1}) << 216;
    QTest::newRow("progressive JPEG, grey")
        << jpegFile(tall, {.colours = JCS_GRAYSCALE, .vertical = 1}) << 216;
    QTest::newRow("progressive JPEG, arithmetic coding") << jpegFile(tall, {.arithmetic = true}) << 240;
    QTest::newRow("sequential JPEG, a scan a component")
        << jpegFile(tall, {.progressive = false, .scanEachComponent = true}) << 240;
    // A single scan already delivers its rows from the top down, complete, so no cut is expected.
    QTest::newRow("sequential JPEG, one scan") << jpegFile(tall, {.progressive = false}) << 0;
    QTest::newRow("progressive JPEG as tall as the rows needed")
        << jpegFile(pattern(QSize(640, 240)), {}) << 0;
    // Together with the row before, this marks the boundary: 240 rows leave nothing to cut, 241
    // are cut to 240.
    QTest::newRow("progressive JPEG one row taller") << jpegFile(pattern(QSize(640, 241)), {}) << 240;
    const qsizetype frame = frameAt(progressive);
    // Leaves out the marker's two bytes, so the whole header takes 2 + frameLength bytes.
    const qsizetype frameLength = qFromBigEndian<quint16>(progressive.constData() + frame + 2);
    // Nine bytes reach just past the width: marker 2, length 2, precision 1, height 2, width 2.
    // The component count is already gone.
    QTest::newRow("JPEG that ends in its frame header") << progressive.left(frame + 9) << 0;
    QTest::newRow("JPEG that ends after its frame header") << progressive.left(frame + 2 + frameLength) << 0;
    QTest::newRow("JPEG with a second frame header")
        << QByteArray(progressive).insert(frame, progressive.mid(frame, 2 + frameLength)) << 0;
    QTest::newRow("JPEG whose height comes later (DNL)") << withHeight(progressive, 0) << 0;
    QTest::newRow("lossless JPEG") << QByteArray(progressive).replace(frame + 1, 1, "\xC3") << 0;
    // The width lies 7 bytes into the frame header, right behind the height. The offset found in
    // the unchanged file still holds, as withHeight moves nothing.
    QTest::newRow("progressive JPEG claiming 40000x40000") << [&] {
        QByteArray jpeg = withHeight(progressive, 40000);
        qToBigEndian<quint16>(40000, jpeg.data() + frame + 7);
        return jpeg;
    }() << 0;
}

void ShownPartReaderTest::shouldCutOnlyWhereTheTopRowsStayTheSame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, height);
    QVERIFY(!bytes.isEmpty());
    const std::optional<JpegFrameCut> cut = jpegFrameCut(readerOf(bytes), window.height());
    // No cut is told as 0, which no real cut can be mistaken for, since a height of 0 in a frame
    // header means that it comes later.
    QCOMPARE(cut ? int(cut->height) : 0, height);
    if (!cut)
        return;
    // What the decoder sees claims the cut height.
    QBuffer device;
    device.setData(cutBytes(bytes, *cut));
    QImageReader reader(&device);
    // Each row that expects a cut uses a picture 640 wide; the cut must leave the width alone.
    QCOMPARE(reader.size(), QSize(640, height));
}

void ShownPartReaderTest::shouldShowTheTopOfAWholeDecode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Decoded>("decoded");

    const QImage tall = pattern(QSize(640, 1200));
    // Neither side is a multiple of 8 or 16, so the blocks at the right and bottom edges are only
    // partly filled: 1001 is 62 rows of 16 and 9 lines more.
    const QImage odd = pattern(QSize(333, 1001));
    const struct
    {
        const char *name;
        JpegKind kind;
    } jpegs[] = {
        {"progressive JPEG, 4:2:0", {}},
        {"progressive JPEG, 4:2:2", {.vertical = 1}},
        {"progressive JPEG, 4:4:4", {.horizontal = 1, .vertical = 1}},
        {"progressive JPEG, 1x2 sampled", {.horizontal = 1, .vertical = 2}},
        {"progressive JPEG, grey", {.colours = JCS_GRAYSCALE, .horizontal = 1, .vertical = 1}},
        {"progressive JPEG, CMYK", {.colours = JCS_CMYK, .horizontal = 1, .vertical = 1}},
        {"progressive JPEG, YCCK", {.colours = JCS_YCCK}},
        {"progressive JPEG, arithmetic coding", {.arithmetic = true}},
        {"progressive JPEG, a restart every row", {.restartRows = 1}},
        {"progressive JPEG, a restart every 7 blocks", {.restartBlocks = 7}},
        {"progressive JPEG, arithmetic coding and restarts", {.arithmetic = true, .restartBlocks = 5}},
        {"sequential JPEG, a scan a component", {.progressive = false, .scanEachComponent = true}},
        {"sequential JPEG, a scan a component, arithmetic coding",
         {.progressive = false, .scanEachComponent = true, .arithmetic = true}},
    };
    for (const auto &jpeg : jpegs) {
        QTest::addRow("%s", jpeg.name) << jpegFile(tall, jpeg.kind) << Decoded::Cut;
        QTest::addRow("%s, odd size", jpeg.name) << jpegFile(odd, jpeg.kind) << Decoded::Cut;
    }
    // Here the plain part begins inside the window, so its runs of empty blocks start in rows that
    // are shown.
    QTest::newRow("progressive JPEG, plain below row 150")
        << jpegFile(pattern(QSize(640, 1200), 150), {}) << Decoded::Cut;
    const QByteArray progressive = jpegFile(tall, {});
    for (const int percent : {20, 50, 90})
        QTest::addRow("progressive JPEG, cut off after %d%% of its bytes", percent)
            << progressive.left(progressive.size() * percent / 100) << Decoded::Cut;
    // The header promises 1200 rows while the scans were coded for 600, still far more than the
    // window needs.
    QTest::newRow("progressive JPEG claiming more rows than its scans hold")
        << withHeight(jpegFile(pattern(QSize(640, 600)), {}), 1200) << Decoded::Cut;
    QTest::newRow("sequential JPEG, one scan") << jpegFile(tall, {.progressive = false}) << Decoded::Rows;

    const struct
    {
        const char *name;
        QImage::Format format;
        int compression;
    } tiffs[] = {
        {"TIFF, RGB, LZW", QImage::Format_RGB32, 1},  {"TIFF, RGB, uncompressed", QImage::Format_RGB32, 0},
        {"TIFF, RGBA", QImage::Format_ARGB32, 1},     {"TIFF, palette", QImage::Format_Indexed8, 1},
        {"TIFF, grey", QImage::Format_Grayscale8, 1}, {"TIFF, 16-bit grey", QImage::Format_Grayscale16, 1},
        {"TIFF, 1-bit", QImage::Format_Mono, 1},      {"TIFF, 16-bit RGBA", QImage::Format_RGBA64, 1},
    };
    for (const auto &tiff : tiffs) {
        QImage picture = tall.convertToFormat(tiff.format);
        // The pattern is opaque, so this kind gets an alpha that varies from pixel to pixel, with
        // the colours kept: at (10, 6) it is 56. It tests that both decodes treat alpha alike.
        if (tiff.format == QImage::Format_ARGB32)
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    picture.setPixel(x, y,
                                     (picture.pixel(x, y) & 0xFFFFFF) | quint32((x * 5 + y) % 256) << 24);
        QTest::addRow("%s", tiff.name) << written(picture, "tiff", tiff.compression) << Decoded::Rows;
    }
    QTest::newRow("TIFF of noise whose first strip is cut")
        << written(NoisePhotos::make(640, 3000), "tiff") << Decoded::Rows;
    // With 64 rows a strip, the window's last row, 199, falls inside the fourth strip (192 to
    // 255), so a strip has to be used in part. With strips of 7 rows it falls in the 29th, 196 to
    // 202.
    const QStringList strips = {u"-define"_s, u"tiff:rows-per-strip=64"_s};
    const struct
    {
        const char *name;
        QStringList arguments;
        const char *output;
    } convertedTiffs[] = {
        {"TIFF in strips of 64 rows, LZW", strips + QStringList{u"-compress"_s, u"LZW"_s}, "TIFF:%1"},
        {"TIFF in strips of 64 rows, Deflate", strips + QStringList{u"-compress"_s, u"Zip"_s}, "TIFF:%1"},
        {"TIFF in strips of 7 rows", {u"-define"_s, u"tiff:rows-per-strip=7"_s}, "TIFF:%1"},
        {"TIFF in tiles of 64x64",
         {u"-define"_s, u"tiff:tile-geometry=64x64"_s, u"-compress"_s, u"Zip"_s},
         "TIFF:%1"},
        {"TIFF in strips, JPEG", strips + QStringList{u"-compress"_s, u"JPEG"_s}, "TIFF:%1"},
        {"TIFF in a plane a sample", {u"-interlace"_s, u"Plane"_s}, "TIFF:%1"},
        {"BigTIFF in strips of 64 rows", strips, "TIFF64:%1"},
        {"big-endian TIFF", strips + QStringList{u"-endian"_s, u"MSB"_s}, "TIFF:%1"},
        {"TIFF of two pictures", strips + QStringList{u"("_s, u"+clone"_s, u")"_s}, "TIFF:%1"},
    };
    for (const auto &tiff : convertedTiffs) {
        const QByteArray bytes = converted(tall, tiff.arguments, QString::fromLatin1(tiff.output));
        // An empty result means that the conversion could not be made here; the row is then left
        // out instead of failing.
        if (!bytes.isEmpty())
            QTest::addRow("%s", tiff.name) << bytes << Decoded::Rows;
    }

    QTest::newRow("GIF") << gifFile(tall, false) << Decoded::Rows;
    QTest::newRow("GIF, odd size") << gifFile(odd, false) << Decoded::Rows;
    QTest::newRow("GIF, plain below row 150")
        << gifFile(pattern(QSize(640, 1200), 150), false) << Decoded::Rows;
    QTest::newRow("interlaced GIF") << gifFile(tall, true) << Decoded::Rows;
    QTest::newRow("interlaced GIF, odd size") << gifFile(odd, true) << Decoded::Rows;
    QTest::newRow("interlaced GIF, plain below row 150")
        << gifFile(pattern(QSize(640, 1200), 150), true) << Decoded::Rows;
    // A GIF's passes take every 8th row from 0, every 8th from 4, every 4th from 2 and every 2nd
    // from 1. Rows 200, 201 and 202 thus belong to the first, the fourth and the third pass, so
    // three passes end with a single row that is not shown.
    QTest::newRow("interlaced GIF, three rows taller than the window")
        << gifFile(pattern(QSize(640, 203)), true) << Decoded::Rows;
    const QByteArray interlaced = gifFile(tall, true);
    QTest::newRow("interlaced GIF cut off in its last pass")
        << interlaced.left(interlaced.size() * 95 / 100) << Decoded::Rows;
    // giflib's lines stop where the file does, before the rows shown are filled.
    QTest::newRow("interlaced GIF cut off before its last pass")
        << interlaced.left(interlaced.size() / 3) << Decoded::Refused;
    const QByteArray transparent = converted(tall, {u"-transparent"_s, u"#008b8b"_s}, u"GIF:%1"_s);
    // The second conversion is tried only where the first has worked.
    if (!transparent.isEmpty()) {
        QTest::newRow("GIF with a transparent colour") << transparent << Decoded::Rows;
        QTest::newRow("interlaced GIF with a transparent colour")
            << converted(tall, {u"-transparent"_s, u"#008b8b"_s, u"-interlace"_s, u"GIF"_s}, u"GIF:%1"_s)
            << Decoded::Rows;
    }
}

void ShownPartReaderTest::shouldShowTheTopOfAWholeDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Decoded, decoded);
    // Empty bytes mean that a helper could not write the picture, not that a reader failed.
    QVERIFY(!bytes.isEmpty());
    QTemporaryDir dir;
    // The name has no extension, so the format can be told only from the contents.
    const QString path = writtenTo(dir, u"picture"_s, bytes);
    QVERIFY(!path.isEmpty());
    QCOMPARE(decodedAs(bytes), decoded == Decoded::Refused ? Decoded::Rows : decoded);

    QImage picture;
    QString error;
    if (decoded == Decoded::Refused) {
        QVERIFY(!m_loader.load(path, window, picture, &error));
        QVERIFY2(error.contains(u"damaged"_s), qPrintable(error));
        return;
    }
    QVERIFY2(m_loader.load(path, window, picture, &error), qPrintable(error));

    // A TIFF begins with its byte order, II or MM. Its reference comes from libtiff, not from Qt's
    // reader.
    const bool tiff = bytes.startsWith("II") || bytes.startsWith("MM");
    const QImage whole = tiff ? libtiffWholeDecode(path) : wholeDecode(path);
    QVERIFY(!whole.isNull());
    // The intersection matters for pictures smaller than the window: QImage::copy would fill the
    // area beyond their edges with blank pixels, and the sizes would differ.
    const QImage expected = whole.copy(QRect(QPoint(0, 0), window).intersected(whole.rect()));
    // In sRGB and one pixel format, as every answer is.
    QVERIFY(!picture.colorSpace().isValid());
    QVERIFY(picture.colorTable().isEmpty());
    // The reference goes through the same conversion as the answers, so that only differences in
    // the decoded pixels count.
    QCOMPARE(picture, PictureAnswer::asShown(expected));
}

void ShownPartReaderTest::shouldKeepOnlyTheSkippedScansOutOfTheLog_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("logged");
    const QByteArray progressive = jpegFile(pattern(QSize(640, 1200)), {});
    QTest::newRow("whole") << progressive << QStringList{};
    // libjpeg's own warning of a file that ends before the rows shown are complete, which a cut picture
    // has too.
    QTest::newRow("cut off in its first scans")
        << progressive.left(progressive.size() / 5)
        << QStringList{u"libjpeg: Premature end of JPEG file"_s,
                       u"libjpeg: Corrupt JPEG data: premature end of data segment"_s};
}

void ShownPartReaderTest::shouldKeepOnlyTheSkippedScansOutOfTheLog()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, logged);
    QTemporaryDir dir;
    QFile file(writtenTo(dir, u"progressive.jpg"_s, bytes));
    QVERIFY(file.open(QIODevice::ReadOnly));

    // Static, because a message handler is a plain function pointer and its lambda can capture
    // nothing. It therefore outlives each data row and is cleared first.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) { messages.append(message); });
    QImage picture;
    QString error;
    // The result is only kept for now: a failing QVERIFY returns at once and would leave the
    // handler installed for the tests after it. The decode runs in this process, where the handler
    // can see its messages.
    const bool decoded = readShownPart(
        file, window, [](const ReadBounds &) {}, picture, &error);
    // Shows that messages still reach the handler once the decode is over, so an empty list cannot
    // come from logging having been silenced.
    qWarning("after the decode");
    qInstallMessageHandler(previous);
    QVERIFY2(decoded, qPrintable(error));
    QCOMPARE(picture.size(), window);
    // Other messages still pass.
    QVERIFY2(messages == logged + QStringList{u"after the decode"_s}, qPrintable(messages.join(u" / "_s)));
}

int main(int argc, char *argv[])
{
    // As the clock does: the decoder process first, beside the start.
    DecoderProcess decoder = DecoderProcess::start();
    QGuiApplication app(argc, argv);
    // Takes over the process; decoder must not be used after this.
    ShownPartReaderTest test(std::move(decoder));
    // The exit code is the number of failed tests, 0 where all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "shownpartreadertest.moc"
