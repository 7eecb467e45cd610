/*
 * Checks which limits on processor time, waiting time and address space decodeBudget gives for the
 * start of a picture file. The helpers build bare JPEG, PNG, TIFF and GIF headers in memory, or
 * have Qt write a real picture, so that sizes up to thousands of megapixels need no stored files.
 * Each table row pairs such bytes with the three limits expected, and the test hands the bytes
 * over through a reading callback, as if they lay in a file.
 */
#include "pictures/decodebudget.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace {

// The start of a JPEG of width x height: its frame header, behind an APP segment of appBytes.
QByteArray jpegStart(quint16 width, quint16 height, quint8 frameMarker, int appBytes = 16)
{
    QByteArray bytes("\xFF\xD8", 2);
    QByteArray length(2, '\0');
    // A segment's length counts its own two bytes, so 16 bytes of content are announced as 18. The
    // content can therefore be at most 65533 bytes long.
    qToBigEndian<quint16>(quint16(appBytes + 2), length.data());
    bytes += "\xFF\xE1"_ba + length + QByteArray(appBytes, 'a');
    // The size is given explicitly because the text begins with a zero byte, which would otherwise
    // end it at once.
    QByteArray frame("\x00\x11\x08", 3);
    QByteArray side(2, '\0');
    qToBigEndian<quint16>(height, side.data());
    frame += side;
    qToBigEndian<quint16>(width, side.data());
    // Height goes before width, and ten bytes follow them. Chopping 12 bytes off the result, as
    // one row does, therefore leaves the height but takes the width away.
    frame += side + "\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"_ba;
    return bytes + "\xFF"_ba + char(frameMarker) + frame;
}

QByteArray pngStart(quint32 width, quint32 height, bool interlaced)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;
    header[9] = 2;
    header[12] = interlaced ? 1 : 0;
    QByteArray length(4, '\0');
    qToBigEndian<quint32>(13, length.data());
    // The last four bytes stand where the header's checksum belongs and are plain zeros. The
    // interlaced rows expect a larger budget all the same, so the size has to be taken without a
    // matching checksum.
    return "\x89PNG\r\n\x1A\n"_ba + length + "IHDR" + header + QByteArray(4, '\0');
}

// The start of a JPEG of width x height whose first scan follows its frame header.
QByteArray jpegWithScan(quint16 width, quint16 height, quint8 frameMarker)
{
    return jpegStart(width, height, frameMarker) +
           "\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00"_ba;
}

// A TIFF of width x height in one strip, its first directory after pixelBytes of pixels, with the entries
// of extra (tag, value) after the size.
QByteArray tiffStart(quint32 width, quint32 height, bool littleEndian, quint32 pixelBytes = 8,
                     const QList<std::pair<quint16, quint16>> &extra = {})
{
    // Writes the low bytes of value in the byte order of the file: 42 in two bytes becomes 2A 00
    // when little-endian and 00 2A when big-endian.
    const auto number = [littleEndian](quint32 value, int length) {
        QByteArray bytes(length, '\0');
        for (int i = 0; i < length; ++i)
            bytes[littleEndian ? i : length - 1 - i] = char(value >> (8 * i));
        return bytes;
    };
    // The offset of the directory counts the 8 bytes of the file header, so the default 8 bytes of
    // pixels put it at 16. Cutting the file to 12 bytes then leaves an offset that points past the
    // end.
    QByteArray tiff = QByteArray(littleEndian ? "II" : "MM") + number(42, 2) + number(8 + pixelBytes, 4) +
                      QByteArray(pixelBytes, '\0');
    // The entry count has to match what follows: width and height, then one for each pair in
    // extra.
    tiff += number(2 + quint32(extra.size()), 2);
    tiff += number(256, 2) + number(4, 2) + number(1, 4) + number(width, 4);
    // A two-byte value sits in the first half of the four-byte value field and is padded behind,
    // in both byte orders. This keeps every entry 12 bytes long, which a reader relies on to find
    // the next one.
    tiff += number(257, 2) + number(3, 2) + number(1, 4) + number(height, 2) + number(0, 2);
    for (const auto &[tag, value] : extra)
        tiff += number(tag, 2) + number(3, 2) + number(1, 4) + number(value, 2) + number(0, 2);
    // A zero offset for the next directory ends the chain.
    return tiff + number(0, 4);
}

// The start of a GIF of width x height: its screen, then its image, top rows below the top of the screen.
QByteArray gifStart(quint16 width, quint16 height, bool interlaced, quint16 top = 0)
{
    const auto little = [](quint16 value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    // The image is as large as the screen whatever top is, so with a top of 10 it reaches 10 rows
    // below the screen's lower edge.
    return "GIF89a" + little(width) + little(height) + QByteArray(3, '\0') + "," + little(0) + little(top) +
           little(width) + little(height) + char(interlaced ? 0x40 : 0) + "\x08\x02\x00\x01\x00;"_ba;
}

QByteArray written(QSize size, bool progressive, const char *format = "jpeg")
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    // When the format cannot be written the result is empty, which earns the smallest budget in
    // the table. The row for 48 MP of WebP expects 3 seconds and so fails in that case.
    return writer.write(image) ? buffer.data() : QByteArray();
}

} // namespace

class DecodeBudgetTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the function with the _data suffix first, then the test itself once for each
    // row it added.
    void shouldGiveWhatAPhotoNeedsAndNoMore_data();
    void shouldGiveWhatAPhotoNeedsAndNoMore();
};

void DecodeBudgetTest::shouldGiveWhatAPhotoNeedsAndNoMore_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("processorSeconds");
    QTest::addColumn<int>("wallMilliseconds");
    QTest::addColumn<int>("addressSpaceMegabytes");

    // These are the limits for a start in which no picture is recognised. In every row the waiting
    // time is 1500 ms for each processor second.
    QTest::newRow("nothing") << QByteArray() << 1 << 1500 << 512;
    QTest::newRow("text") << "not a picture"_ba << 1 << 1500 << 512;
    // Decoded only down to the rows shown, whatever their size.
    QTest::newRow("baseline JPEG of 48 MP") << jpegStart(8000, 6000, 0xC0) << 1 << 1500 << 512;
    QTest::newRow("plain PNG of 108 MP") << pngStart(12000, 9000, false) << 1 << 1500 << 512;
    // Cut to the rows shown.
    QTest::newRow("progressive JPEG of 108 MP") << jpegWithScan(12000, 9000, 0xC2) << 1 << 1500 << 512;
    QTest::newRow("progressive JPEG of 108 MP, arithmetic coding")
        << jpegWithScan(12000, 9000, 0xCA) << 1 << 1500 << 512;
    QTest::newRow("real progressive JPEG of 48 MP") << written(QSize(8000, 6000), true) << 1 << 1500 << 512;
    QTest::newRow("TIFF of 48 MP in one strip") << tiffStart(8000, 6000, true) << 1 << 1500 << 512;
    QTest::newRow("TIFF of 108 MP, big-endian") << tiffStart(12000, 9000, false) << 1 << 1500 << 512;
    // The directory lies at offset 300008 here, so it is found only by following the offset in the
    // file header, not by reading on from the start.
    QTest::newRow("TIFF whose directory follows 300 KB of pixels")
        << tiffStart(8000, 6000, false, 300'000) << 1 << 1500 << 512;
    QTest::newRow("real TIFF of 48 MP") << written(QSize(8000, 6000), false, "tiff") << 1 << 1500 << 512;
    QTest::newRow("GIF of 108 MP") << gifStart(12000, 9000, false) << 1 << 1500 << 512;
    // Not cut: by the pixel count of their header, when it comes before the first scan.
    QTest::newRow("progressive JPEG of 12 MP, cut off before its first scan")
        << jpegStart(4000, 3000, 0xC2) << 1 << 1500 << 512;
    QTest::newRow("progressive JPEG of 48 MP, cut off before its first scan")
        << jpegStart(8000, 6000, 0xC2) << 2 << 3000 << 512;
    QTest::newRow("progressive JPEG of 108 MP, cut off before its first scan")
        << jpegStart(12000, 9000, 0xC2) << 5 << 7500 << 745;
    // The frame header begins at byte 60006, after the 2-byte start, the 2-byte marker and a
    // segment of 60002. Getting the same budget as the row above requires stepping over the
    // segment by its length.
    QTest::newRow("progressive JPEG behind 60 KB of camera data, cut off before its first scan")
        << jpegStart(8000, 6000, 0xC2, 60000) << 2 << 3000 << 512;
    QTest::newRow("interlaced PNG of 48 MP") << pngStart(8000, 6000, true) << 2 << 3000 << 512;
    QTest::newRow("interlaced PNG of 108 MP") << pngStart(12000, 9000, true) << 4 << 6000 << 512;
    QTest::newRow("TIFF of 48 MP in a plane a sample")
        << tiffStart(8000, 6000, true, 8, {{277, 3}, {284, 2}}) << 3 << 4500 << 512;
    // The budget grows with the pixel count: the same orientation entry on the 12 MP file below
    // leaves the usual limits in place.
    QTest::newRow("TIFF of 108 MP stored upside down")
        << tiffStart(12000, 9000, true, 8, {{274, 4}}) << 6 << 9000 << 642;
    // libtiff takes the first of a repeated tag.
    QTest::newRow("TIFF of 108 MP stored upside down, its length repeated smaller")
        << tiffStart(12000, 9000, true, 8, {{274, 4}, {257, 100}}) << 6 << 9000 << 642;
    QTest::newRow("TIFF of 12 MP stored upside down")
        << tiffStart(4000, 3000, true, 8, {{274, 4}}) << 1 << 1500 << 512;
    QTest::newRow("interlaced GIF of 48 MP") << gifStart(8000, 6000, true) << 3 << 4500 << 512;
    QTest::newRow("interlaced GIF of 108 MP") << gifStart(12000, 9000, true) << 6 << 9000 << 642;
    QTest::newRow("GIF of 48 MP whose image starts below the top")
        << gifStart(8000, 6000, false, 10) << 3 << 4500 << 512;
    // Interlacing and a lowered image do not add up: the limits equal those of the row with
    // interlacing alone.
    QTest::newRow("interlaced GIF of 108 MP whose image starts below the top")
        << gifStart(12000, 9000, true, 10) << 6 << 9000 << 642;
    QTest::newRow("real WebP of 5 MP") << written(QSize(2500, 2000), false, "webp") << 1 << 1500 << 512;
    QTest::newRow("real WebP of 48 MP") << written(QSize(8000, 6000), false, "webp") << 3 << 4500 << 512;
    // Larger than any photo: the usual bounds stop it.
    QTest::newRow("progressive JPEG claiming 40000x40000")
        << jpegWithScan(40000, 40000, 0xC2) << 1 << 1500 << 512;
    QTest::newRow("interlaced PNG claiming 100000x100000")
        << pngStart(100000, 100000, true) << 1 << 1500 << 512;
    QTest::newRow("TIFF claiming 100000x100000") << tiffStart(100000, 100000, true) << 1 << 1500 << 512;
    // 65535 is the largest side that a GIF's two-byte fields can hold. The product, 4294836225
    // pixels, no longer fits a signed 32-bit integer.
    QTest::newRow("interlaced GIF claiming 65535x65535") << gifStart(65535, 65535, true) << 1 << 1500 << 512;
    // Cut off before the frame header, or broken in it.
    QTest::newRow("JPEG cut in its frame header")
        << jpegStart(12000, 9000, 0xC2).chopped(12) << 1 << 1500 << 512;
    // The segment announces 60002 bytes but only 1000 are there, so the frame header behind it is
    // never reached.
    QTest::newRow("JPEG whose segment runs past the end")
        << jpegStart(12000, 9000, 0xC2, 60000).left(1000) << 1 << 1500 << 512;
    QTest::newRow("real baseline JPEG") << written(QSize(500, 400), false) << 1 << 1500 << 512;
    QTest::newRow("TIFF whose first directory lies beyond the end")
        << tiffStart(8000, 6000, true).left(12) << 1 << 1500 << 512;
}

void DecodeBudgetTest::shouldGiveWhatAPhotoNeedsAndNoMore()
{
    QFETCH(QByteArray, start);
    QFETCH(int, processorSeconds);
    QFETCH(int, wallMilliseconds);
    QFETCH(int, addressSpaceMegabytes);
    // Near the end mid returns fewer bytes than asked for, and beyond it none, which is how the
    // rows that are cut short show their end.
    const ChildBounds bounds =
        decodeBudget([&start](qint64 offset, qsizetype length) { return start.mid(offset, length); });
    QCOMPARE(bounds.processorSeconds, processorSeconds);
    QCOMPARE(bounds.wallMilliseconds, wallMilliseconds);
    // The shift rounds down to whole megabytes, so 745 stands for anything from 745 MB up to just
    // under 746 MB.
    QCOMPARE(bounds.addressSpaceBytes >> 20, addressSpaceMegabytes);
}

QTEST_GUILESS_MAIN(DecodeBudgetTest)
#include "decodebudgettest.moc"
