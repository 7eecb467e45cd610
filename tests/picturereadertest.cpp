/*
 * Generates PNG and JPEG files in a temporary folder, reads their top left through readPicture(),
 * and compares the result with the same rectangle cut from a whole decode by QImageReader. The
 * pattern is detailed over more than the window, so that shifted or resampled pixels show up. The
 * failure cases build their bytes by hand, down to PNG chunks with correct checksums, and require
 * an error text and a caller's picture that keeps its size.
 */
#include "platform/picturereader.h"

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

const QSize window(250, 200);

// Fine detail in both directions and in every colour, so that a decoder that cut or smoothed the
// picture differently from a whole decode would show it.
QImage pattern(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QPainter painter(&image);
    // Setting pixels one by one is slow, so at most 400 × 300 of them are set, which covers the
    // window with a margin. An image of 8000 × 6000 gets 120,000 calls instead of 48 million and
    // stays plain dark cyan elsewhere; one of 100 × 50 is detailed throughout.
    const QRect detailed = QRect(QPoint(0, 0), size).intersected(QRect(0, 0, 400, 300));
    // bottom() and right() are inclusive: for 300 rows from 0, bottom() is 299.
    for (int y = detailed.top(); y <= detailed.bottom(); ++y)
        for (int x = detailed.left(); x <= detailed.right(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (x * y) % 256, (x ^ y) * 3 % 256));
    return image;
}

QImage wholeDecode(const QString &path)
{
    QImageReader reader(path);
    // Zero lifts the allocation limit, so that the reference decode is not refused for its size.
    reader.setAllocationLimit(0);
    return reader.read();
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffff;
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0x89 would otherwise extend to 0xffffff89 and spoil
        // the upper bits.
        crc ^= static_cast<quint8>(byte);
        // Zero minus the low bit is all ones when the bit is set and zero when it is clear, so the
        // mask applies the polynomial without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// The length counts the data alone, while the checksum covers kind and data. A chunk without data,
// such as IEND, thus takes 12 bytes.
QByteArray pngChunk(const QByteArray &kind, const QByteArray &data)
{
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(data.size(), length.data());
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(kind + data), crc.data());
    return length + kind + data + crc;
}

// A valid PNG header that claims a size of width x height, followed by a few bytes of picture data.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    // Width and height take the first eight bytes; the last three stay zero, for the standard
    // compression and filtering and no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    // qCompress puts the length before the zlib stream.
    const QByteArray data = qCompress(QByteArray(64, '\0')).mid(4);
    // A row of 300 RGB pixels needs 901 bytes with its filter byte, so the 64 bytes packed here do
    // not fill even the first row.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data) +
           pngChunk("IEND", {});
}

} // namespace

class PictureReaderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldGiveExactlyTheTopLeftOfTheWholePicture_data();
    void shouldGiveExactlyTheTopLeftOfTheWholePicture();
    void shouldGiveTheEmptyPictureForTheEmptyPath();
    void shouldFailOnWhatIsNoPicture_data();
    void shouldFailOnWhatIsNoPicture();
};

void PictureReaderTest::shouldGiveExactlyTheTopLeftOfTheWholePicture_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("shown");
    for (const QString &format : {u"png"_s, u"jpg"_s}) {
        const auto row = [&](const char *name, QSize size, QSize shown) {
            QTest::addRow("%s %s", qPrintable(format), name) << format << size << shown;
        };
        row("smaller than the window", QSize(100, 50), QSize(100, 50));
        row("the window's size", window, window);
        // Leaves exactly one column and one row to cut off.
        row("one pixel larger", QSize(251, 201), window);
        row("wider, not as high", QSize(640, 120), QSize(250, 120));
        row("odd sizes across JPEG blocks", QSize(333, 217), window);
        row("photo", QSize(640, 480), window);
        // Beyond Qt's default allocation limit when decoded whole.
        row("large photo", QSize(8000, 6000), window);
    }
}

void PictureReaderTest::shouldGiveExactlyTheTopLeftOfTheWholePicture()
{
    QFETCH(QString, format);
    QFETCH(QSize, size);
    QFETCH(QSize, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"picture."_s + format);
    // With no format given, Qt picks the encoder by the file's suffix.
    QVERIFY(pattern(size).save(path, nullptr, 90));

    QImage picture;
    QString error;
    QVERIFY2(readPicture(path, window, picture, &error), qPrintable(error));

    QCOMPARE(picture.size(), shown);
    const QImage expected = wholeDecode(path).copy(QRect(QPoint(0, 0), shown));
    // Both sides are converted so that only the colours count, not the pixel format each decoder
    // chose.
    QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
}

void PictureReaderTest::shouldGiveTheEmptyPictureForTheEmptyPath()
{
    // Starts with a picture that is not null, so that the check below proves it was cleared.
    QImage picture(10, 10, QImage::Format_RGB32);
    QString error;
    QVERIFY(readPicture(QString(), window, picture, &error));
    QVERIFY(picture.isNull());
}

void PictureReaderTest::shouldFailOnWhatIsNoPicture_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty file") << QByteArray() << u"empty.jpg"_s;
    QTest::newRow("text") << QByteArray("not a picture\n") << u"text.png"_s;
    QTest::newRow("PNG header claiming 100000x100000") << pngHeaderOnly(100000, 100000) << u"huge.png"_s;
    QTest::newRow("PNG header with no picture data") << pngHeaderOnly(300, 300) << u"truncated.png"_s;
    // The null name tells the test to write no file at all.
    QTest::newRow("missing file") << QByteArray() << QString();
}

void PictureReaderTest::shouldFailOnWhatIsNoPicture()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QString path = dir.filePath(u"missing.png"_s);
    if (!name.isEmpty()) {
        path = dir.filePath(name);
        // The file is closed, and its bytes flushed, at the end of this block, before the reader
        // opens the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QImage picture(10, 10, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QString error;
    QVERIFY(!readPicture(path, window, picture, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(picture.size(), QSize(10, 10));
}

QTEST_MAIN(PictureReaderTest)
#include "picturereadertest.moc"
