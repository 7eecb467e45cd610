// A TIFF's rows shown, read by libtiff's strips or tiles, are those of libtiff's own whole decode
// (TIFFReadRGBAImageOriented) in every orientation, layout and sample kind; a TIFF that breaks before
// them is refused with libtiff's words, and nothing of libtiff's reaches standard error. A TIFF held in
// one strip of the whole picture widens the bounds by what libtiff holds to read it, where its bytes can
// fill it; tiles whose sizes overflow 64 bits get the usual bounds.

#include "imagereaders/tiffrows.h"

#include "widenedread.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QSize window(250, 200);

struct Layout
{
    uint16_t orientation = ORIENTATION_TOPLEFT;
    // Rows a strip; 0 for tiles of 64x64.
    uint32_t rowsPerStrip = 16;
    uint16_t bitsPerSample = 8;
    uint16_t samples = 3;
    // Whether the fourth sample is alpha, not premultiplied.
    bool unassociatedAlpha = false;
    uint16_t compression = COMPRESSION_LZW;
    uint32_t width = 333;
    uint32_t height = 517;
};

// A TIFF of a pattern, written with libtiff.
QByteArray tiffFile(const QString &path, const Layout &layout)
{
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    if (layout.samples == 4 || layout.samples == 2) {
        const uint16_t extra[] = {
            uint16_t(layout.unassociatedAlpha ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA)};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    const size_t bytesPerSample = layout.bitsPerSample / 8;
    const auto sampleAt = [&](uint32_t x, uint32_t y, uint16_t s) {
        return uint32_t((x * 7 + y * 3 + s * 50) * (layout.bitsPerSample == 16 ? 251 : 1));
    };
    const auto fill = [&](std::vector<uint8_t> &bytes, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (uint16_t s = 0; s < layout.samples; ++s) {
                    const uint32_t value =
                        x0 + x < layout.width && y0 + y < layout.height ? sampleAt(x0 + x, y0 + y, s) : 0;
                    uint8_t *at = bytes.data() + ((size_t(y) * w + x) * layout.samples + s) * bytesPerSample;
                    if (bytesPerSample == 2)
                        reinterpret_cast<uint16_t *>(at)[0] = uint16_t(value);
                    else
                        at[0] = uint8_t(value);
                }
    };
    bool written = true;
    if (layout.rowsPerStrip > 0) {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        std::vector<uint8_t> row(size_t(layout.width) * layout.samples * bytesPerSample);
        for (uint32_t y = 0; y < layout.height && written; ++y) {
            fill(row, 0, y, layout.width, 1);
            written = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 64);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 64);
        std::vector<uint8_t> tile(size_t(64 * 64) * layout.samples * bytesPerSample);
        for (uint32_t y = 0; y < layout.height && written; y += 64)
            for (uint32_t x = 0; x < layout.width && written; x += 64) {
                fill(tile, x, y, 64, 64);
                written = TIFFWriteTile(tiff, tile.data(), x, y, 0, 0) >= 0;
            }
    }
    TIFFClose(tiff);
    QFile file(path);
    return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// libtiff's own whole decode, top-left first.
QImage libtiffWholeDecode(const QString &path)
{
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return {};
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    QImage image(int(width), int(height), QImage::Format_RGBA8888_Premultiplied);
    const bool read =
        TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t *>(image.bits()),
                                  ORIENTATION_TOPLEFT, 0) == 1;
    TIFFClose(tiff);
    return read ? image : QImage();
}

// What the process writes to its standard error while it lives.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        if (::pipe2(m_pipe, O_NONBLOCK) == 0) {
            m_saved = ::dup(STDERR_FILENO);
            ::dup2(m_pipe[1], STDERR_FILENO);
        }
    }
    ~StandardErrorCapture()
    {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
    }
    Q_DISABLE_COPY_MOVE(StandardErrorCapture)

    bool isCapturing() const { return m_saved >= 0; }
    QByteArray written() const
    {
        char bytes[4096];
        const ssize_t got = ::read(m_pipe[0], bytes, sizeof bytes);
        return got > 0 ? QByteArray(bytes, got) : QByteArray();
    }

private:
    int m_pipe[2] = {-1, -1};
    int m_saved = -1;
};

} // namespace

class TiffRowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldGiveTheRowsOfLibtiffsWholeDecode_data();
    void shouldGiveTheRowsOfLibtiffsWholeDecode();
    void shouldRefuseATiffThatBreaksBeforeTheRowsShownQuietly_data();
    void shouldRefuseATiffThatBreaksBeforeTheRowsShownQuietly();
    void shouldWidenTheBoundsOnlyForAStripTooLargeToHold_data();
    void shouldWidenTheBoundsOnlyForAStripTooLargeToHold();
    void shouldWorkOutTheBoundsOfTilesBeyond64Bits();
};

void TiffRowsTest::shouldGiveTheRowsOfLibtiffsWholeDecode_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::newRow("RGB in strips of 16 rows") << Layout{};
    QTest::newRow("RGB in strips of 1 row") << Layout{.rowsPerStrip = 1};
    QTest::newRow("RGB in one strip") << Layout{.rowsPerStrip = 517};
    QTest::newRow("RGB in tiles") << Layout{.rowsPerStrip = 0};
    QTest::newRow("RGB uncompressed") << Layout{.compression = COMPRESSION_NONE};
    QTest::newRow("RGB with Deflate") << Layout{.compression = COMPRESSION_ADOBE_DEFLATE};
    QTest::newRow("16-bit RGB") << Layout{.bitsPerSample = 16};
    QTest::newRow("grey") << Layout{.samples = 1};
    QTest::newRow("16-bit grey") << Layout{.bitsPerSample = 16, .samples = 1};
    QTest::newRow("16-bit grey in tiles") << Layout{.rowsPerStrip = 0, .bitsPerSample = 16, .samples = 1};
    QTest::newRow("RGBA, premultiplied") << Layout{.samples = 4};
    QTest::newRow("RGBA, not premultiplied") << Layout{.samples = 4, .unassociatedAlpha = true};
    QTest::newRow("grey with alpha") << Layout{.samples = 2, .unassociatedAlpha = true};
    const struct
    {
        const char *name;
        uint16_t orientation;
    } orientations[] = {
        {"top right", ORIENTATION_TOPRIGHT},    {"bottom right", ORIENTATION_BOTRIGHT},
        {"bottom left", ORIENTATION_BOTLEFT},   {"left top", ORIENTATION_LEFTTOP},
        {"right bottom", ORIENTATION_RIGHTBOT},
    };
    for (const auto &orientation : orientations) {
        QTest::addRow("stored %s", orientation.name) << Layout{.orientation = orientation.orientation};
        QTest::addRow("stored %s, in tiles", orientation.name)
            << Layout{.orientation = orientation.orientation, .rowsPerStrip = 0};
    }
    QTest::newRow("narrower than the window") << Layout{.width = 100};
    QTest::newRow("not as tall as the window") << Layout{.height = 150};
}

void TiffRowsTest::shouldGiveTheRowsOfLibtiffsWholeDecode()
{
    QFETCH(Layout, layout);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"picture.tif"_s);
    QByteArray bytes = tiffFile(path, layout);
    QVERIFY(!bytes.isEmpty());
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImage picture;
    QString error;
    QCOMPARE(readTiffRows(
                 buffer, window, [](const ReadBounds &) {}, picture, &error),
             ReadResult::Read);
    const QImage whole = libtiffWholeDecode(path);
    QVERIFY(!whole.isNull());
    const QImage expected = whole.copy(QRect(QPoint(0, 0), window).intersected(whole.rect()));
    QCOMPARE(picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied), expected);
}

void TiffRowsTest::shouldRefuseATiffThatBreaksBeforeTheRowsShownQuietly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTemporaryDir dir;
    // libtiff writes the directory after the strips.
    const QByteArray strips = tiffFile(dir.filePath(u"strips.tif"_s), Layout{.height = 2000});
    QTest::newRow("no directory") << strips.left(strips.size() / 2) << u"TIFFFetchDirectory"_s;
    QByteArray stripsGone = strips;
    // The strips' bytes, after the 8 of the header, written over.
    stripsGone.replace(8, strips.size() / 4, QByteArray(strips.size() / 4, '\xff'));
    QTest::newRow("strips of noise") << stripsGone << u"code not yet in table"_s;
    QTest::newRow("a header and nothing else") << QByteArray("II*\0\x08\0\0\0", 8) << u"TIFF"_s;
    // A directory of two entries, its width and its length, and no strips.
    QByteArray huge("II*\0\x08\0\0\0\x02\0", 10);
    huge += QByteArray("\x00\x01\x04\x00\x01\x00\x00\x00\xA0\x86\x01\x00", 12);
    huge += QByteArray("\x01\x01\x04\x00\x01\x00\x00\x00\xA0\x86\x01\x00", 12);
    QTest::newRow("claiming 100000x100000 and holding nothing") << huge + QByteArray(4, '\0') << u"TIFF"_s;
    // The same with a tag that libtiff does not know, of which it warns before the error that stops it.
    QByteArray unknownTag("II*\0\x08\0\0\0\x03\0", 10);
    unknownTag += huge.mid(10, 24);
    unknownTag += QByteArray("\xe8\xfd\x04\x00\x01\x00\x00\x00\x01\x00\x00\x00", 12);
    QTest::newRow("a tag unknown to libtiff, then no strips")
        << unknownTag + QByteArray(4, '\0')
        << u"MissingRequired: TIFF directory is missing required \"StripOffsets\""_s;
}

void TiffRowsTest::shouldRefuseATiffThatBreaksBeforeTheRowsShownQuietly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImage picture;
    QString error;
    ReadResult result = ReadResult::Read;
    QByteArray spoken;
    {
        const StandardErrorCapture capture;
        QVERIFY(capture.isCapturing());
        result = readTiffRows(
            buffer, window, [](const ReadBounds &) {}, picture, &error);
        spoken = capture.written();
    }
    QCOMPARE(result, ReadResult::Failed);
    QVERIFY2(error.startsWith(u"The TIFF picture cannot be read: "_s) && error.contains(reason),
             qPrintable(error));
    QCOMPARE(spoken, QByteArray());
}

// A TIFF of 10000x10000 pixels of 16-bit RGBA in strips of rowsPerStrip, which claims 800 MB of samples but
// holds a first strip of stripBytes bytes of no Deflate stream.
QByteArray claimingTiff(const QString &path, uint32_t rowsPerStrip, qsizetype stripBytes)
{
    TIFF *tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 10000);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 10000);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    QByteArray strip(stripBytes, 'x');
    const bool written = TIFFWriteRawStrip(tiff, 0, strip.data(), stripBytes) == stripBytes;
    TIFFClose(tiff);
    QFile file(path);
    return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TiffRowsTest::shouldWidenTheBoundsOnlyForAStripTooLargeToHold_data()
{
    QTest::addColumn<uint32_t>("rowsPerStrip");
    QTest::addColumn<qsizetype>("stripBytes");
    QTest::addColumn<bool>("widened");
    // Why it is refused before libtiff holds its strip; empty where libtiff refuses its bytes.
    QTest::addColumn<QString>("reason");
    QTest::newRow("strips of 16 rows") << uint32_t(16) << qsizetype(2) << false << QString();
    // What Deflate makes of 800 KB at most: 825 MB.
    QTest::newRow("one strip, of the bytes to fill it")
        << uint32_t(10000) << qsizetype(800'000) << true << QString();
    QTest::newRow("one strip of two bytes")
        << uint32_t(10000) << qsizetype(2) << false << u"its strips claim more than their bytes can hold"_s;
}

void TiffRowsTest::shouldWidenTheBoundsOnlyForAStripTooLargeToHold()
{
    QFETCH(uint32_t, rowsPerStrip);
    QFETCH(qsizetype, stripBytes);
    QFETCH(bool, widened);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QByteArray bytes = claimingTiff(dir.filePath(u"picture.tif"_s), rowsPerStrip, stripBytes);
    QVERIFY(!bytes.isEmpty());
    // Its strip breaks: it is refused, after the bounds were given.
    const auto [result, bounds, error] = readWidening(readTiffRows, bytes, window);
    QCOMPARE(result, ReadResult::Failed);
    QCOMPARE(bounds.addressSpaceBytes > ReadBounds().addressSpaceBytes, widened);
    QCOMPARE(bounds.processorSeconds > ReadBounds().processorSeconds, widened);
    QVERIFY2(error.contains(reason.isEmpty() ? u"ZIPDecode"_s : reason), qPrintable(error));
}

namespace {

struct Tiles
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tileWidth = 0;
    uint32_t tileLength = 0;
    uint16_t samples = 3;
    uint16_t bitsPerSample = 8;
};

// A TIFF of RGB tiles that libtiff does not write, every tile the same ten bytes of Deflate.
QByteArray handMadeTiff(const Tiles &tiles)
{
    const quint64 across = (quint64(tiles.width) + tiles.tileWidth - 1) / tiles.tileWidth;
    const quint64 down = (quint64(tiles.height) + tiles.tileLength - 1) / tiles.tileLength;
    const QList<quint32> counts(qsizetype(across * down), 10), offsets(qsizetype(across * down), 8);
    const QList<quint32> bits(tiles.samples, tiles.bitsPerSample);
    struct Entry
    {
        quint16 tag;
        quint16 type; // 3: 16 bits, 4: 32 bits
        QList<quint32> values;
    };
    const Entry entries[] = {
        {256, 4, {tiles.width}},
        {257, 4, {tiles.height}},
        {258, 3, bits},
        {259, 3, {8}},
        {262, 3, {2}},
        {277, 3, {tiles.samples}},
        {284, 3, {1}},
        {322, 4, {tiles.tileWidth}},
        {323, 4, {tiles.tileLength}},
        {324, 4, offsets},
        {325, 4, counts},
    };
    const auto littleEndian = [](quint32 value, int bytes) {
        QByteArray out;
        for (int i = 0; i < bytes; ++i)
            out += char(value >> (8 * i));
        return out;
    };
    // The header, the tiles' bytes at offset 8, then the directory and the values that do not fit in it.
    QByteArray file = "II*\0"_ba + littleEndian(20, 4) + QByteArray("\x78\x9c", 2) + QByteArray(10, '\0');
    QByteArray directory = littleEndian(quint32(std::size(entries)), 2);
    QByteArray values;
    const quint32 valuesAt = quint32(file.size()) + 2 + 12 * quint32(std::size(entries)) + 4;
    for (const Entry &entry : entries) {
        QByteArray raw;
        for (quint32 value : entry.values)
            raw += littleEndian(value, entry.type == 3 ? 2 : 4);
        directory += littleEndian(entry.tag, 2) + littleEndian(entry.type, 2) +
                     littleEndian(quint32(entry.values.size()), 4);
        if (raw.size() <= 4) {
            directory += raw.leftJustified(4, '\0');
        } else {
            directory += littleEndian(valuesAt + quint32(values.size()), 4);
            values += raw;
        }
    }
    return file + directory + littleEndian(0, 4) + values;
}

} // namespace

// Tiles of 16 columns and 2^31 rows of 65535 samples: 2^52 bytes a tile, 2^68 a row of them, which the
// bounds are worked out for without overflowing. No photo: the usual bounds, and libtiff refuses a tile
// so large.
void TiffRowsTest::shouldWorkOutTheBoundsOfTilesBeyond64Bits()
{
    QByteArray bytes = handMadeTiff(Tiles{1'000'000, 2000, 16, 0x7ffffff0, 65535, 16});
    const auto [result, bounds, error] = readWidening(readTiffRows, bytes, window);
    QCOMPARE(result, ReadResult::Failed);
    QVERIFY2(error.startsWith(
                 u"The TIFF picture cannot be read: picture: Likely invalid tile byte count for tile 0."_s),
             qPrintable(error));
    QCOMPARE(bounds, ReadBounds());
}

QTEST_GUILESS_MAIN(TiffRowsTest)

#include "tiffrowstest.moc"
