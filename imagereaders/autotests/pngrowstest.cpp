// An interlaced PNG that is damaged where its shown rows come from is refused with the reason; one whose
// damage lies only in rows that are never shown is shown, as is one whose passes are partly empty. A
// 16-bit RGB PNG with a transparent colour is shown as libpng decodes it, plain or interlaced.

#include "imagereaders/pngrows.h"

#include "picturebombs.h"
#include "widenedread.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <csetjmp>
#include <functional>
#include <png.h>
#include <vector>

using namespace Qt::StringLiterals;
using PictureBombs::bigEndian32;
using PictureBombs::pngChunk;

namespace {

const QSize window(250, 200);
const WidenBounds keepBounds = [](const ReadBounds &) {
};

// A grey picture of bitDepth bits a pixel, or one of another colour type, interlaced unless asked.
struct Shape
{
    quint32 width = 300;
    quint32 height = 260;
    int bitDepth = 8;
    char colourType = 0;
    bool interlaced = true;

    int bitsPerPixel() const { return bitDepth * (colourType == 2 ? 3 : colourType == 6 ? 4 : 1); }
};

// The filter byte of a row of a pass, given the pass (0 to 6) and the row.
using FilterOf = std::function<char(int pass, quint32 row)>;

// The picture data of an interlaced picture, its passes' rows one after the other: each byte of a row is
// a pattern, each row's filter is filterOf's. A pass without columns or rows has no bytes at all.
QByteArray passes(const FilterOf &filterOf, const Shape &shape = {})
{
    const quint32 interlacedX0[] = {0, 4, 0, 2, 0, 1, 0}, interlacedY0[] = {0, 0, 4, 0, 2, 0, 1};
    const quint32 interlacedDx[] = {8, 8, 4, 4, 2, 2, 1}, interlacedDy[] = {8, 8, 8, 4, 4, 2, 2};
    const quint32 plain[] = {0};
    const quint32 one[] = {1};
    const quint32 *x0 = shape.interlaced ? interlacedX0 : plain,
                  *y0 = shape.interlaced ? interlacedY0 : plain;
    const quint32 *dx = shape.interlaced ? interlacedDx : one, *dy = shape.interlaced ? interlacedDy : one;
    QByteArray data;
    for (int pass = 0; pass < (shape.interlaced ? 7 : 1); ++pass) {
        const quint32 columns =
            shape.width > x0[pass] ? (shape.width - x0[pass] + dx[pass] - 1) / dx[pass] : 0;
        const quint32 rows =
            shape.height > y0[pass] ? (shape.height - y0[pass] + dy[pass] - 1) / dy[pass] : 0;
        const quint32 rowBytes = (columns * quint32(shape.bitsPerPixel()) + 7) / 8;
        for (quint32 row = 0; columns > 0 && row < rows; ++row) {
            data += filterOf(pass, row);
            for (quint32 at = 0; at < rowBytes; ++at)
                data += char((at * 7 + row * 13 + quint32(pass) * 29) % 251);
        }
    }
    return data;
}

// qCompress puts the length before the zlib stream.
QByteArray zlibStream(const QByteArray &data)
{
    return qCompress(data).mid(4);
}

// The stream in IDAT chunks of 1000 bytes, with a tEXt chunk after the first where asked, and the chunks
// before behind the header.
QByteArray png(const QByteArray &stream, bool textAmidData = false, const Shape &shape = {},
               const QByteArray &before = {})
{
    const QByteArray header = bigEndian32(shape.width) + bigEndian32(shape.height) + char(shape.bitDepth) +
                              shape.colourType + QByteArray("\x00\x00", 2) + char(shape.interlaced);
    QByteArray file = QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + before;
    for (qsizetype at = 0; at < stream.size(); at += 1000) {
        file += pngChunk("IDAT", stream.mid(at, 1000));
        if (at == 0 && textAmidData)
            file += pngChunk("tEXt", "Comment\0a note"_ba);
    }
    return file + pngChunk("IEND", {});
}

char none(int, quint32)
{
    return 0;
}

// Runs a step of libpng, which reports an error by a longjmp back here.
template <typename Step> bool guarded(png_structp png, Step step)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

// libpng's own decode of a PNG into 16-bit RGBA, a transparent colour made into alpha, as it stores it.
std::vector<png_uint_16> decodedByLibpng(QByteArray bytes, quint32 &width, quint32 &height)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const auto destroy = qScopeGuard([&png, &info] { png_destroy_read_struct(&png, &info, nullptr); });
    png_set_read_fn(png, &buffer, [](png_structp read, png_bytep data, size_t length) {
        static_cast<QBuffer *>(png_get_io_ptr(read))->read(reinterpret_cast<char *>(data), qint64(length));
    });
    if (!guarded(png, [png, info] {
            png_read_info(png, info);
            png_set_tRNS_to_alpha(png);
            png_set_swap(png);
            png_set_interlace_handling(png);
            png_read_update_info(png, info);
        }))
        return {};
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    std::vector<png_uint_16> pixels(size_t(width) * height * 4);
    std::vector<png_bytep> rows;
    for (quint32 y = 0; y < height; ++y)
        rows.push_back(reinterpret_cast<png_bytep>(pixels.data() + size_t(y) * width * 4));
    png_bytepp all = rows.data();
    if (!guarded(png, [png, all] { png_read_image(png, all); }))
        return {};
    return pixels;
}

// A picture of noise of the given kind, interlaced, as libpng's own encoder writes it: each row's filter
// chosen by libpng, so that every filter comes up, the palette's with every entry.
QByteArray interlacedNoise(quint32 width, quint32 height, int colourType, int bitDepth)
{
    QByteArray file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const auto destroy = qScopeGuard([&png, &info] { png_destroy_write_struct(&png, &info); });
    png_set_write_fn(
        png, &file,
        [](png_structp write, png_bytep data, size_t length) {
            static_cast<QByteArray *>(png_get_io_ptr(write))
                ->append(reinterpret_cast<const char *>(data), qsizetype(length));
        },
        nullptr);
    std::vector<png_color> palette(size_t(1) << std::min(bitDepth, 8));
    for (size_t entry = 0; entry < palette.size(); ++entry)
        palette[entry] = {png_byte(entry * 37), png_byte(entry * 71), png_byte(255 - entry)};
    const int channels = colourType == PNG_COLOR_TYPE_RGB          ? 3
                         : colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                         : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                   : 1;
    const size_t rowBytes = (size_t(width) * size_t(channels * bitDepth) + 7) / 8;
    std::vector<png_byte> pixels(rowBytes * height);
    quint32 noise = 2463534242u;
    for (png_byte &byte : pixels) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // Smooth enough along a row that the filters that predict from neighbours win some rows.
        byte = png_byte((&byte - pixels.data()) % rowBytes / 3 + (noise & 0x1f));
    }
    std::vector<png_bytep> rows;
    for (quint32 y = 0; y < height; ++y)
        rows.push_back(pixels.data() + rowBytes * y);
    png_bytepp all = rows.data();
    png_colorp entries = palette.data();
    const int entryCount = int(palette.size());
    if (!guarded(png, [=] {
            png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_ADAM7,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            if (colourType == PNG_COLOR_TYPE_PALETTE)
                png_set_PLTE(png, info, entries, entryCount);
            png_write_info(png, info);
            png_set_interlace_handling(png);
            png_write_image(png, all);
            png_write_end(png, info);
        }))
        return {};
    return file;
}

} // namespace

class PngRowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldRefuseWhatIsDamagedInTheRowsShown_data();
    void shouldRefuseWhatIsDamagedInTheRowsShown();
    void shouldWidenTheBoundsOnlyForTheInterlacedPassesOfALargePng_data();
    void shouldWidenTheBoundsOnlyForTheInterlacedPassesOfALargePng();
    void shouldWidenTheBoundsNoFurtherThanItsDataCanFill();
    void shouldReadThePictureThatItWidenedTheBoundsFor();
    void shouldReadEveryKindOfInterlacedPngAsAWholeDecode_data();
    void shouldReadEveryKindOfInterlacedPngAsAWholeDecode();
    void shouldShowA16BitTransparentColourAsLibpngDecodesIt_data();
    void shouldShowA16BitTransparentColourAsLibpngDecodesIt();
};

void PngRowsTest::shouldRefuseWhatIsDamagedInTheRowsShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Why it is refused; or, where it is shown, a file that Qt decodes whole to what is shown of it.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("shownAs");

    const QByteArray sound = png(zlibStream(passes(none)));
    QTest::newRow("sound") << sound << QString() << sound;
    QTest::newRow("cut off before its last pass")
        << sound.left(sound.size() / 10) << u"The file ends too early"_s << QByteArray();
    QByteArray badCrc = sound;
    // The first IDAT chunk's CRC, after the signature, IHDR and its own 8 + 1000 bytes.
    badCrc[8 + 25 + 8 + 1000] = char(badCrc[8 + 25 + 8 + 1000] ^ 1);
    QTest::newRow("a wrong CRC") << badCrc << u"IDAT: CRC error"_s << QByteArray();
    // The first IDAT chunk's length, after the signature and IHDR, one byte short: its CRC is read from
    // its last byte and the first three of the real CRC.
    QByteArray shortLength = sound;
    shortLength.replace(8 + 25, 4, bigEndian32(999));
    QTest::newRow("an IDAT chunk that claims a byte less than it holds")
        << shortLength << u"IDAT: CRC error"_s << QByteArray();
    QByteArray hugeLength = sound;
    // The second IDAT chunk's length: libpng has read only the first.
    hugeLength.replace(8 + 25 + 12 + 1000, 4, bigEndian32(0x80000000));
    QTest::newRow("an IDAT chunk that claims more than 31 bits of length")
        << hugeLength << u"PNG unsigned integer out of range"_s << QByteArray();
    QByteArray emptyChunks = sound;
    // After the first IDAT chunk, two that hold no bytes, as an encoder may write.
    emptyChunks.insert(8 + 25 + 12 + 1000, pngChunk("IDAT", {}) + pngChunk("IDAT", {}));
    QTest::newRow("IDAT chunks of no bytes amid its picture data") << emptyChunks << QString() << sound;
    // Pictures in which some of the seven passes have no pixels, or rows of no whole byte.
    const Shape shapes[] = {{1, 400, 8}, {641, 3, 8}, {3, 300, 2}, {5, 201, 1}, {2, 203, 4}};
    for (const Shape &shape : shapes) {
        const QByteArray file = png(zlibStream(passes(none, shape)), false, shape);
        QTest::addRow("%ux%u of %d bits", shape.width, shape.height, shape.bitDepth)
            << file << QString() << file;
    }
    QTest::newRow("an unknown filter in a shown row")
        << png(zlibStream(passes([](int pass, quint32 row) { return char(pass == 5 && row == 99 ? 5 : 0); })))
        << u"bad adaptive filter value"_s << QByteArray();
    // The sixth pass's row 100 is the picture's row 200, below the window: every row of the passes before
    // the last is read, its filter checked as libpng checks it, so it is refused there too, as Qt's whole
    // decode refuses the file.
    QTest::newRow("an unknown filter in a row not shown") << png(zlibStream(passes([](int pass, quint32 row) {
        return char(pass == 5 && row == 100 ? 5 : 0);
    }))) << u"bad adaptive filter value"_s << QByteArray();
    // The last pass's row 100 is the picture's row 201: never read.
    QTest::newRow("an unknown filter in a row of the last pass not shown")
        << png(zlibStream(
               passes([](int pass, quint32 row) { return char(pass == 6 && row == 100 ? 5 : 0); })))
        << QString() << sound;
    const QByteArray everyFilter =
        png(zlibStream(passes([](int pass, quint32 row) { return char((quint32(pass) + row) % 5); })));
    QTest::newRow("every filter") << everyFilter << QString() << everyFilter;
    const QByteArray data = passes(none);
    QTest::newRow("picture data that ends before the last pass")
        << png(zlibStream(data.left(data.size() / 3))) << u"Not enough image data"_s << QByteArray();
    QTest::newRow("another chunk amid its picture data")
        << png(zlibStream(data), true) << u"Not enough image data"_s << QByteArray();
    QByteArray dictionary = zlibStream(data);
    // A preset dictionary, with the header's check kept.
    dictionary[1] = char(0x20 | (31 - (quint8(dictionary[0]) * 256 + 0x20) % 31));
    QTest::newRow("a zlib header that wants a preset dictionary")
        << png(dictionary) << u"IDAT: missing LZ dictionary"_s << QByteArray();
    QTest::newRow("no deflate stream behind the zlib header")
        << png(zlibStream(data).left(2) + QByteArray(4000, '\xff')) << u"IDAT: invalid block type"_s
        << QByteArray();
}

void PngRowsTest::shouldRefuseWhatIsDamagedInTheRowsShown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(QByteArray, shownAs);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImage picture;
    QString error;
    const ReadResult result = readPngRows(buffer, window, keepBounds, picture, &error);
    if (!reason.isEmpty()) {
        QCOMPARE(result, ReadResult::Failed);
        QCOMPARE(error, u"The PNG picture is damaged: %1."_s.arg(reason));
        QVERIFY(picture.isNull());
        return;
    }
    QCOMPARE(result, ReadResult::Read);
    QBuffer whole(&shownAs);
    const QImage expected = QImageReader(&whole, "png").read();
    QVERIFY(!expected.isNull());
    QCOMPARE(picture, expected.copy(QRect(QPoint(0, 0), window).intersected(expected.rect())));
}

void PngRowsTest::shouldWidenTheBoundsOnlyForTheInterlacedPassesOfALargePng_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("widened");
    // 108 megapixels, broken after its header and a little data: the bounds come from the header and the
    // file's size, which holds the data of them all.
    QByteArray interlaced = PictureBombs::zeroPng(12000, 9000, 8, 2, true);
    interlaced.replace(2000, 100, QByteArray(100, '\xff'));
    QTest::newRow("interlaced") << interlaced << true;
    QTest::newRow("plain") << PictureBombs::zeroPng(12000, 9000, 8, 2, false).left(2000) << false;
}

void PngRowsTest::shouldWidenTheBoundsOnlyForTheInterlacedPassesOfALargePng()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, widened);
    const auto [result, bounds, error] = readWidening(readPngRows, bytes, window);
    QCOMPARE(result, ReadResult::Failed);
    QCOMPARE(bounds.processorSeconds > ReadBounds().processorSeconds, widened);
    QCOMPARE(bounds.wallMilliseconds > ReadBounds().wallMilliseconds, widened);
}

// A file of a few bytes that claims an interlaced picture of 90 megapixels, whose rows shown would take
// 480 MB: its data fills neither, so it is read within the usual bounds, and refused where its data ends.
void PngRowsTest::shouldWidenTheBoundsNoFurtherThanItsDataCanFill()
{
    QByteArray bytes = png(zlibStream(QByteArray(64, '\0')), false, Shape{300000, 300, 16, 6, true});
    const auto [result, bounds, error] = readWidening(readPngRows, bytes, window);
    QCOMPARE(result, ReadResult::Failed);
    QCOMPARE(bounds.addressSpaceBytes, ReadBounds().addressSpaceBytes);
    QCOMPARE(bounds.processorSeconds, ReadBounds().processorSeconds);
    QCOMPARE(bounds.wallMilliseconds, ReadBounds().wallMilliseconds);
}

// The rows of a 16-bit interlaced PNG that a large window shows take more than Qt's allocation limit of
// 128 MB: once the bounds are widened for them, they are this reader's, and never left to Qt's whole
// decode within those bounds.
void PngRowsTest::shouldReadThePictureThatItWidenedTheBoundsFor()
{
    const QSize large(4200, 4000);
    QByteArray bytes = PictureBombs::zeroPng(4201, 4000, 16, 6, true);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    bool widened = false;
    QImage picture;
    QString error;
    QCOMPARE(readPngRows(
                 buffer, large, [&widened](const ReadBounds &) { widened = true; }, picture, &error),
             ReadResult::Read);
    QVERIFY(widened);
    QCOMPARE(picture.size(), large);
    QCOMPARE(picture.format(), QImage::Format_RGBA64);
    // Transparent black, as the file's zeros are.
    const uchar *bits = picture.constBits();
    QVERIFY(std::all_of(bits, bits + picture.sizeInBytes(), [](uchar byte) { return byte == 0; }));
}

void PngRowsTest::shouldReadEveryKindOfInterlacedPngAsAWholeDecode_data()
{
    QTest::addColumn<int>("colourType");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<QSize>("size");
    const struct
    {
        const char *name;
        int colourType;
        int bitDepth;
    } kinds[] = {
        {"grey of 1 bit", PNG_COLOR_TYPE_GRAY, 1},
        {"grey of 8 bits", PNG_COLOR_TYPE_GRAY, 8},
        {"grey of 16 bits", PNG_COLOR_TYPE_GRAY, 16},
        {"palette of 4 bits", PNG_COLOR_TYPE_PALETTE, 4},
        {"palette of 8 bits", PNG_COLOR_TYPE_PALETTE, 8},
        {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"RGB", PNG_COLOR_TYPE_RGB, 8},
        {"RGB of 16 bits", PNG_COLOR_TYPE_RGB, 16},
        {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"RGBA of 16 bits", PNG_COLOR_TYPE_RGB_ALPHA, 16},
    };
    for (const auto &kind : kinds) {
        QTest::addRow("%s", kind.name) << kind.colourType << kind.bitDepth << QSize(643, 517);
        // A row and a column more than the window: the cut leaves out of the passes a single row.
        QTest::addRow("%s, a row taller than the window", kind.name)
            << kind.colourType << kind.bitDepth << QSize(251, 201);
    }
}

// The rows shown as zlib cuts them from each pass and libpng decodes them are those of Qt's whole decode.
void PngRowsTest::shouldReadEveryKindOfInterlacedPngAsAWholeDecode()
{
    QFETCH(int, colourType);
    QFETCH(int, bitDepth);
    QFETCH(QSize, size);
    QByteArray bytes = interlacedNoise(quint32(size.width()), quint32(size.height()), colourType, bitDepth);
    QVERIFY(!bytes.isEmpty());
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImage picture;
    QString error;
    QCOMPARE(readPngRows(buffer, window, keepBounds, picture, &error), ReadResult::Read);
    QBuffer whole(&bytes);
    const QImage expected = QImageReader(&whole, "png").read();
    QCOMPARE(expected.size(), size);
    QCOMPARE(picture, expected.copy(QRect(QPoint(0, 0), window)));
}

void PngRowsTest::shouldShowA16BitTransparentColourAsLibpngDecodesIt_data()
{
    QTest::addColumn<bool>("interlaced");
    QTest::addColumn<QSize>("size");
    QTest::newRow("plain") << false << QSize(300, 260);
    QTest::newRow("interlaced") << true << QSize(300, 260);
    QTest::newRow("plain, smaller than the window") << false << QSize(120, 90);
    QTest::newRow("interlaced, smaller than the window") << true << QSize(120, 90);
}

// Qt 6.4 leaves part of such a picture unset when it decodes it itself.
void PngRowsTest::shouldShowA16BitTransparentColourAsLibpngDecodesIt()
{
    QFETCH(bool, interlaced);
    QFETCH(QSize, size);
    const Shape shape{quint32(size.width()), quint32(size.height()), 16, 2, interlaced};
    const QByteArray data = passes(none, shape);
    // The first pixel's colour, which the pattern repeats along the picture.
    QByteArray bytes = png(zlibStream(data), false, shape, pngChunk("tRNS", data.mid(1, 6)));
    quint32 width = 0;
    quint32 height = 0;
    const std::vector<png_uint_16> expected = decodedByLibpng(bytes, width, height);
    QCOMPARE(width, shape.width);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImage picture;
    QString error;
    QCOMPARE(readPngRows(buffer, window, keepBounds, picture, &error), ReadResult::Read);
    const QSize shown = size.boundedTo(window);
    QCOMPARE(picture.size(), shown);
    QCOMPARE(picture.format(), QImage::Format_RGBA64);
    int transparent = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgba64 *>(picture.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            const png_uint_16 *pixel = expected.data() + (size_t(y) * width + size_t(x)) * 4;
            const QRgba64 wanted = QRgba64::fromRgba64(pixel[0], pixel[1], pixel[2], pixel[3]);
            if (line[x] != wanted)
                QFAIL(qPrintable(u"pixel %1,%2"_s.arg(x).arg(y)));
            transparent += wanted.alpha() == 0;
        }
    }
    QVERIFY(transparent > 0);
}

QTEST_GUILESS_MAIN(PngRowsTest)

#include "pngrowstest.moc"
