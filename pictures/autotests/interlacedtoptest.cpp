// An interlaced PNG that is damaged where its shown rows come from is refused with the reason; one whose
// damage lies only in rows that are never shown is shown.

#include "pictures/interlacedtop.h"

#include "picturebombs.h"
#include "pictures/pngtopreader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using PictureBombs::bigEndian32;
using PictureBombs::pngChunk;

namespace {

const QSize window(250, 200);
constexpr quint32 width = 300;
constexpr quint32 height = 260;

// The filter byte of a row of a pass, given the pass (0 to 6) and the row.
using FilterOf = std::function<char(int pass, quint32 row)>;

// The picture data of an interlaced 8-bit grey picture, its passes' rows one after the other: each
// pixel's byte is a pattern, each row's filter is filterOf's.
QByteArray passes(const FilterOf &filterOf)
{
    const quint32 x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    const quint32 dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    QByteArray data;
    for (int pass = 0; pass < 7; ++pass) {
        const quint32 columns = (width - x0[pass] + dx[pass] - 1) / dx[pass];
        const quint32 rows = (height - y0[pass] + dy[pass] - 1) / dy[pass];
        for (quint32 row = 0; row < rows; ++row) {
            data += filterOf(pass, row);
            for (quint32 column = 0; column < columns; ++column)
                data += char((column * 7 + row * 13 + quint32(pass) * 29) % 251);
        }
    }
    return data;
}

// qCompress puts the length before the zlib stream.
QByteArray zlibStream(const QByteArray &data)
{
    return qCompress(data).mid(4);
}

// The stream in IDAT chunks of 1000 bytes, with a tEXt chunk after the first where asked.
QByteArray png(const QByteArray &stream, bool textAmidData = false)
{
    const QByteArray header =
        bigEndian32(width) + bigEndian32(height) + QByteArray("\x08\x00\x00\x00\x01", 5);
    QByteArray file = QByteArray("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header);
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

} // namespace

class InterlacedTopTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldRefuseWhatIsDamagedInTheRowsShown_data();
    void shouldRefuseWhatIsDamagedInTheRowsShown();
};

void InterlacedTopTest::shouldRefuseWhatIsDamagedInTheRowsShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Why it is refused; or, where it is shown, a file that Qt decodes whole to what is shown of it.
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QByteArray>("shownAs");

    const QByteArray sound = png(zlibStream(passes(none)));
    QTest::newRow("sound") << sound << QString() << sound;
    QTest::newRow("cut off before its last pass")
        << sound.left(sound.size() / 10) << u"the file ends too early"_s << QByteArray();
    QByteArray badCrc = sound;
    // The first IDAT chunk's CRC, after the signature, IHDR and its own 8 + 1000 bytes.
    badCrc[8 + 25 + 8 + 1000] = char(badCrc[8 + 25 + 8 + 1000] ^ 1);
    QTest::newRow("a wrong CRC") << badCrc << u"IDAT: CRC error"_s << QByteArray();
    QTest::newRow("an unknown filter in a shown row")
        << png(zlibStream(passes([](int pass, quint32 row) { return char(pass == 5 && row == 99 ? 5 : 0); })))
        << u"bad adaptive filter value"_s << QByteArray();
    // The sixth pass's row 100 is the picture's row 200, below the window: never unfiltered, so its filter
    // is not looked at (Qt's whole decode refuses the file).
    QTest::newRow("an unknown filter in a row not shown") << png(zlibStream(passes([](int pass, quint32 row) {
        return char(pass == 5 && row == 100 ? 5 : 0);
    }))) << QString() << sound;
    const QByteArray everyFilter =
        png(zlibStream(passes([](int pass, quint32 row) { return char((quint32(pass) + row) % 5); })));
    QTest::newRow("every filter") << everyFilter << QString() << everyFilter;
    const QByteArray data = passes(none);
    QTest::newRow("picture data that ends before the last pass")
        << png(zlibStream(data.left(data.size() / 3))) << u"its picture data ends before its last rows"_s
        << QByteArray();
    QTest::newRow("another chunk amid its picture data")
        << png(zlibStream(data), true) << u"Not enough image data"_s << QByteArray();
    QByteArray dictionary = zlibStream(data);
    // A preset dictionary, with the header's check kept.
    dictionary[1] = char(0x20 | (31 - (quint8(dictionary[0]) * 256 + 0x20) % 31));
    QTest::newRow("a zlib header that wants a preset dictionary")
        << png(dictionary) << u"incorrect header check"_s << QByteArray();
    QTest::newRow("no deflate stream behind the zlib header")
        << png(zlibStream(data).left(2) + QByteArray(4000, '\xff')) << u"invalid block type"_s
        << QByteArray();
}

void InterlacedTopTest::shouldRefuseWhatIsDamagedInTheRowsShown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(QByteArray, shownAs);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImage picture;
    QString error;
    const PngTopResult result = readPngTop(buffer, window, picture, &error);
    if (!reason.isEmpty()) {
        QCOMPARE(result, PngTopResult::Failed);
        QCOMPARE(error, u"The PNG picture is damaged: %1."_s.arg(reason));
        QVERIFY(picture.isNull());
        return;
    }
    QCOMPARE(result, PngTopResult::Read);
    QBuffer whole(&shownAs);
    const QImage expected = QImageReader(&whole, "png").read();
    QVERIFY(!expected.isNull());
    QCOMPARE(picture, expected.copy(QRect(QPoint(0, 0), window)));
}

QTEST_GUILESS_MAIN(InterlacedTopTest)

#include "interlacedtoptest.moc"
