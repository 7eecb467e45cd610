// The top rows of a WebP, decoded with libwebp in the decoder process's confined child, are those of Qt's
// whole decode, pixel for pixel, for every kind of still WebP; a damaged or lying file is refused as Qt
// refuses it, or shown as Qt shows it.

#include "imagereaders/webpcrop.h"

#include "noisephotos.h"
#include "pictures/pictureanswer.h"
#include "pictures/pictureloader.h"

#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

const QSize window(250, 200);

// Noise in every pixel, so that a decode that smoothed the colours differently at the edge of what it
// decoded would show it; with an alpha that changes along each row if translucent.
QImage photo(QSize size, bool translucent)
{
    QImage image = NoisePhotos::make(size.width(), size.height())
                       .convertToFormat(translucent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; translucent && y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), (x * 5 + y) % 256);
    }
    return image;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray littleEndian24(int value)
{
    const char bytes[3] = {char(value & 0xff), char((value >> 8) & 0xff), char((value >> 16) & 0xff)};
    return QByteArray(bytes, 3);
}

// The chunks of a WebP behind a VP8X chunk that claims a canvas of canvas and the given flags, and
// another chunk if given.
QByteArray withCanvas(const QByteArray &webp, QSize canvas, quint8 flags, const QByteArray &chunk = {})
{
    const QByteArray vp8x = "VP8X"_ba + QByteArray("\x0a\0\0\0", 4) + char(flags) + QByteArray(3, '\0') +
                            littleEndian24(canvas.width() - 1) + littleEndian24(canvas.height() - 1);
    QByteArray body = "WEBP"_ba + vp8x + chunk + webp.mid(12);
    QByteArray size(4, '\0');
    qToLittleEndian<quint32>(quint32(body.size()), size.data());
    return "RIFF"_ba + size + body;
}

// A lossless WebP of size in one colour, opaque black, whose pixels take no bits: each of its five codes
// has a single symbol (a "simple" code), so that its 20 bytes hold a picture of any size. The bitstream
// is followed by tail bytes that it does not read.
QByteArray flatLossless(QSize size, int tail = 0)
{
    QByteArray bitstream;
    int used = 0;
    const auto put = [&bitstream, &used](quint32 value, int bits) {
        for (int bit = 0; bit < bits; ++bit, ++used) {
            if (used % 8 == 0)
                bitstream += '\0';
            bitstream[used / 8] = char(bitstream[used / 8] | ((value >> bit) & 1) << (used % 8));
        }
    };
    put(0x2f, 8);
    put(quint32(size.width() - 1), 14);
    put(quint32(size.height() - 1), 14);
    // No alpha, version 0; no transform, no colour cache, one set of codes.
    put(0, 4);
    put(0, 3);
    // Green, red and blue: the one symbol 0, in one bit; alpha: 255, in eight; distance: 0.
    for (int code = 0; code < 3; ++code)
        put(0b0001, 4);
    put(0b101, 3);
    put(255, 8);
    put(0b0001, 4);
    bitstream += QByteArray(tail, '\0');
    QByteArray size4(4, '\0');
    qToLittleEndian<quint32>(quint32(bitstream.size()), size4.data());
    const QByteArray chunk = "VP8L"_ba + size4 + bitstream + QByteArray(bitstream.size() % 2, '\0');
    qToLittleEndian<quint32>(quint32(4 + chunk.size()), size4.data());
    return "RIFF"_ba + size4 + "WEBP"_ba + chunk;
}

QImage wholeDecode(const QString &path)
{
    QImageReader reader(path);
    reader.setAllocationLimit(0);
    return reader.read();
}

} // namespace

class WebpCropTest : public QObject
{
    Q_OBJECT

public:
    explicit WebpCropTest(DecoderProcess process)
        : m_loader(std::move(process))
    {}

private Q_SLOTS:
    void initTestCase();
    void shouldDecodeEveryKindOfWebpAsQtDoes_data();
    void shouldDecodeEveryKindOfWebpAsQtDoes();
    void shouldWidenTheBoundsOnlyForALosslessWebp_data();
    void shouldWidenTheBoundsOnlyForALosslessWebp();
    void shouldHoldForALosslessWebpNoMoreThanItsBytesCanFill_data();
    void shouldHoldForALosslessWebpNoMoreThanItsBytesCanFill();
    void shouldRefuseOrShowALyingWebpAsQtDoes_data();
    void shouldRefuseOrShowALyingWebpAsQtDoes();

private:
    PictureLoader m_loader;
};

void WebpCropTest::initTestCase()
{
    if (!QImageWriter::supportedImageFormats().contains("webp"))
        QSKIP(
            "Qt's WebP plugin (qt6-image-formats-plugins) writes the pictures and is what is compared with");
}

void WebpCropTest::shouldDecodeEveryKindOfWebpAsQtDoes_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("translucent");
    QTest::addColumn<bool>("withProfile");
    QTest::addColumn<QByteArray>("firstChunk");
    QTest::addColumn<QSize>("size");

    // Qt writes a lossless WebP at quality 100, and a VP8X chunk for a colour profile or an alpha of a
    // lossy one.
    const struct
    {
        const char *name;
        int quality;
        bool translucent;
        bool withProfile;
        QByteArray firstChunk;
    } kinds[] = {
        {"lossy", 90, false, false, "VP8 "},
        {"lossy with alpha", 90, true, false, "VP8X"},
        {"lossy with a colour profile", 90, false, true, "VP8X"},
        {"lossy with alpha and a colour profile", 90, true, true, "VP8X"},
        {"lossless", 100, false, false, "VP8L"},
        {"lossless with alpha", 100, true, false, "VP8L"},
        {"lossless with a colour profile", 100, false, true, "VP8X"},
    };
    for (const auto &kind : kinds) {
        const auto row = [&](const char *name, QSize size) {
            QTest::addRow("%s, %s", kind.name, name)
                << kind.quality << kind.translucent << kind.withProfile << kind.firstChunk << size;
        };
        row("smaller than the window", QSize(100, 50));
        row("larger", QSize(640, 480));
        row("one pixel larger", QSize(251, 201));
        row("wider, not as high", QSize(641, 120));
        row("higher, not as wide", QSize(97, 400));
        row("odd sizes across macroblocks", QSize(333, 217));
    }
}

void WebpCropTest::shouldDecodeEveryKindOfWebpAsQtDoes()
{
    QFETCH(int, quality);
    QFETCH(bool, translucent);
    QFETCH(bool, withProfile);
    QFETCH(QByteArray, firstChunk);
    QFETCH(QSize, size);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"picture.webp"_s);
    QImage source = photo(size, translucent);
    if (withProfile)
        source.setColorSpace(QColorSpace::DisplayP3);
    QImageWriter writer(path);
    writer.setQuality(quality);
    QVERIFY2(writer.write(source), qPrintable(writer.errorString()));
    QCOMPARE(readAll(path).mid(12, 4), firstChunk);

    const QRect shown = QRect(QPoint(0, 0), size).intersected(QRect(QPoint(0, 0), window));
    const QImage expected = wholeDecode(path).copy(shown);
    QVERIFY(!expected.isNull());
    QImage picture;
    QString error;
    QFile opened(path);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    QCOMPARE(readWebpCrop(
                 opened, window, [](const ReadBounds &) {}, picture, &error),
             shown.size() != size ? ReadResult::Read : ReadResult::NotHandled);
    QVERIFY2(m_loader.load(path, window, picture, &error), qPrintable(error));
    // In sRGB and one pixel format, as every answer is.
    QVERIFY(!picture.colorSpace().isValid());
    QVERIFY(picture.colorTable().isEmpty());
    QCOMPARE(picture, PictureAnswer::asShown(expected));
}

void WebpCropTest::shouldWidenTheBoundsOnlyForALosslessWebp_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("widened");
    QTest::newRow("lossless") << 100 << true;
    QTest::newRow("lossy") << 90 << false;
}

// A WebP whose bitstream claims 12000x9000 pixels in its header: libwebp would hold a lossless one whole,
// but decode it only as far as the rows shown, as it does a lossy one.
void WebpCropTest::shouldWidenTheBoundsOnlyForALosslessWebp()
{
    QFETCH(int, quality);
    QFETCH(bool, widened);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"claiming.webp"_s);
    QImageWriter writer(path);
    writer.setQuality(quality);
    QVERIFY2(writer.write(photo(QSize(300, 240), false)), qPrintable(writer.errorString()));
    QByteArray bytes = readAll(path);
    const QByteArray chunk = bytes.mid(12, 4);
    if (chunk == "VP8L") {
        // After the chunk's header and the signature byte: 14 bits of width - 1, then of height - 1.
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + 21);
        qToLittleEndian<quint32>((bits & ~0x0fffffffu) | 11999u | 8999u << 14, bytes.data() + 21);
    } else {
        QCOMPARE(chunk, "VP8 "_ba);
        // After the chunk's header, the frame tag and the start code: 14 bits of width, then of height.
        qToLittleEndian<quint16>(12000, bytes.data() + 26);
        qToLittleEndian<quint16>(9000, bytes.data() + 28);
    }
    writeAll(path, bytes);
    QFile opened(path);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    ReadBounds bounds;
    QImage picture;
    QString error;
    // Its bitstream holds 300x240 pixels, not the rows claimed: it is refused, after the bounds were given.
    QCOMPARE(readWebpCrop(
                 opened, window, [&bounds](const ReadBounds &given) { bounds = given; }, picture, &error),
             ReadResult::Failed);
    QCOMPARE(bounds.addressSpaceBytes > ReadBounds().addressSpaceBytes, widened);
    QCOMPARE(bounds.processorSeconds, ReadBounds().processorSeconds);
    QCOMPARE(bounds.wallMilliseconds, ReadBounds().wallMilliseconds);
}

void WebpCropTest::shouldHoldForALosslessWebpNoMoreThanItsBytesCanFill_data()
{
    // Bytes of a chunk that libwebp skips, before the bitstream; bytes after the bitstream, in its chunk.
    QTest::addColumn<int>("padding");
    QTest::addColumn<int>("tail");
    QTest::addColumn<bool>("widened");
    // Empty where it is shown as Qt's whole decode shows it.
    QTest::addColumn<QString>("reason");
    QTest::newRow("its 20 bytes alone") << 0 << 0 << false << QString();
    // libwebp holds the 120 megapixels, 480 MB, and the file is mapped: more than the usual bounds, which
    // its bitstream's bytes could fill no further.
    QTest::newRow("behind 60 MB of another chunk")
        << 60'000'000 << 0 << false << u"The WebP picture needs more memory than its decoder may take."_s;
    // A bitstream of 200 KB could fill them: the bounds are widened, from the bitstream's own header, which
    // the file's first bytes do not reach.
    QTest::newRow("a bitstream of 200 KB behind 60 MB of another chunk")
        << 60'000'000 << 200'000 << true << QString();
}

// libwebp holds a lossless picture whole, whatever part of it is decoded: a bitstream whose pixels take
// no bits claims as much memory as it likes, and gets room only for what its bytes could fill.
void WebpCropTest::shouldHoldForALosslessWebpNoMoreThanItsBytesCanFill()
{
    QFETCH(int, padding);
    QFETCH(int, tail);
    QFETCH(bool, widened);
    QFETCH(QString, reason);
    const QSize size(12000, 10000);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"flat.webp"_s);
    const QByteArray flat = flatLossless(size, tail);
    QByteArray chunk;
    if (padding > 0) {
        QByteArray length(4, '\0');
        qToLittleEndian<quint32>(quint32(padding), length.data());
        chunk = "XPAD"_ba + length + QByteArray(padding, '\0');
    }
    writeAll(path, padding > 0 ? withCanvas(flat, size, 0, chunk) : flat);
    QFile opened(path);
    QVERIFY(opened.open(QIODevice::ReadOnly));
    ReadBounds bounds;
    QImage shown;
    QString error;
    // Only the bounds are looked at here: the decode is the decoder process's, below.
    [[maybe_unused]] const ReadResult result = readWebpCrop(
        opened, window, [&bounds](const ReadBounds &given) { bounds = given; }, shown, &error);
    QCOMPARE(bounds.addressSpaceBytes > ReadBounds().addressSpaceBytes, widened);
    QCOMPARE(bounds.processorSeconds, ReadBounds().processorSeconds);

#ifdef QUORVANE_SANITIZED
    if (!reason.isEmpty())
        QSKIP("The sanitizers' run-time reserves its address space up front, so that a limit on it bounds "
              "nothing, and ends a child whose allocation fails itself.");
#endif
    QImage picture;
    const bool loaded = m_loader.load(path, window, picture, &error);
    if (!reason.isEmpty()) {
        QVERIFY(!loaded);
        QCOMPARE(
            error,
            u"The file is not a picture that can be read. The picture's decoder said: \u201c%1\u201d"_s.arg(
                reason));
        return;
    }
    QVERIFY2(loaded, qPrintable(error));
    const QImage whole = wholeDecode(path);
    QCOMPARE(whole.size(), size);
    QCOMPARE(picture, PictureAnswer::asShown(whole.copy(QRect(QPoint(0, 0), window))));
}

void WebpCropTest::shouldRefuseOrShowALyingWebpAsQtDoes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Why it is refused, as the decoder says; empty where Qt shows it.
    QTest::addColumn<QString>("reason");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"picture.webp"_s);
    QImageWriter writer(path);
    writer.setQuality(90);
    if (!writer.write(photo(QSize(640, 480), false)))
        qFatal("cannot write %s", qPrintable(path));
    const QByteArray lossy = readAll(path);

    QTest::newRow("cut off in its rows")
        << lossy.left(lossy.size() * 6 / 10) << u"The WebP picture is damaged: it ends too early."_s;
    QTest::newRow("cut off in its header")
        << lossy.left(40) << u"The WebP picture is damaged: it ends too early."_s;
    QTest::newRow("canvas claims 16383x16383")
        << withCanvas(lossy, QSize(16383, 16383), 0)
        << u"The WebP picture is damaged: its chunks do not hold together."_s;
    QTest::newRow("canvas smaller than its bitstream")
        << withCanvas(lossy, QSize(300, 200), 0)
        << u"The WebP picture is damaged: its chunks do not hold together."_s;
    QTest::newRow("canvas one pixel larger")
        << withCanvas(lossy, QSize(641, 480), 0)
        << u"The WebP picture is damaged: its chunks do not hold together."_s;
    QTest::newRow("claims an alpha that it has not") << withCanvas(lossy, QSize(640, 480), 0x10) << QString();
    QTest::newRow("claims a colour profile that it has not")
        << withCanvas(lossy, QSize(640, 480), 0x20) << QString();
    QByteArray huge = lossy;
    // The lossy bitstream's own size, after its frame tag and start code.
    qToLittleEndian<quint16>(16383, huge.data() + 26);
    qToLittleEndian<quint16>(16383, huge.data() + 28);
    QTest::newRow("bitstream claims 16383x16383")
        << huge << u"The WebP picture is damaged: its bitstream ends before its rows."_s;
    writer.setQuality(100);
    if (!writer.write(photo(QSize(640, 480), false)))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray lossless = readAll(path);
    // After the signature byte: 14 bits of width - 1, 14 of height - 1, then the alpha and version bits.
    const quint32 bits = qFromLittleEndian<quint32>(lossless.constData() + 21);
    qToLittleEndian<quint32>((bits & 0xf0000000) | (16382u << 14) | 16382u, lossless.data() + 21);
    QTest::newRow("lossless bitstream claims 16383x16383")
        << lossless << u"The WebP picture is damaged: its header cannot be read."_s;
    QByteArray riff = lossy;
    qToLittleEndian<quint32>(0x7ffffff0, riff.data() + 4);
    QTest::newRow("RIFF size beyond the file")
        << riff << u"The WebP picture is damaged: it ends too early."_s;
}

void WebpCropTest::shouldRefuseOrShowALyingWebpAsQtDoes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lying.webp"_s);
    writeAll(path, bytes);

    const QImage whole = wholeDecode(path);
    QImage picture(10, 10, QImage::Format_RGB32);
    QString error;
    const bool loaded = m_loader.load(path, window, picture, &error);
    if (whole.isNull()) {
        QVERIFY(!loaded);
        // The reader's words, as the decoder process tells them.
        QCOMPARE(
            error,
            u"The file is not a picture that can be read. The picture's decoder said: \u201c%1\u201d"_s.arg(
                reason));
        QCOMPARE(picture.size(), QSize(10, 10));
    } else {
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
        QVERIFY2(loaded, qPrintable(error));
        QCOMPARE(picture, PictureAnswer::asShown(whole.copy(QRect(QPoint(0, 0), window))));
    }
}

int main(int argc, char *argv[])
{
    // As the clock does: the decoder process first, beside the start.
    DecoderProcess decoder = DecoderProcess::start();
    QGuiApplication app(argc, argv);
    WebpCropTest test(std::move(decoder));
    return QTest::qExec(&test, argc, argv);
}

#include "webpcroptest.moc"
