// A GIF's first image, read by giflib's lines down to the rows shown, is the same corner as Qt's GIF
// reader gives of the whole first frame: at its place on the screen, with its own colour table or the
// screen's, its transparent index, the background around it, interlaced or not. A GIF that breaks before
// the rows shown is refused with giflib's words.

#include "imagereaders/gifrows.h"

#include "noisephotos.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTest>
#include <gif_lib.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Smaller than the 300 by 260 screen of most cases in both directions, so both columns and rows
// are cut off.
const QSize window(250, 200);

// The rows of the tables fill this by position, so the order of the fields matters: {whole, true,
// false, 7} is interlaced, without its own colours, with index 7 transparent.
struct Frame
{
    // In the screen's coordinates; it may reach past the screen's edges or lie wholly below it.
    QRect place;
    bool interlaced = false;
    bool ownColours = false;
    // The graphic control block's transparent index before the image; -1 for none.
    int transparentIndex = -1;
};

// The write function given to giflib, whose UserData is the byte array passed to EGifOpen().
// Returning less than length would count as a failed write.
int appendBytes(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

// The shift changes only the red part, so a picture drawn with the wrong table shows: index 10 has
// red 30 with shift 0 and 130 with shift 100. giflib copies the colours, and the caller frees the
// map.
ColorMapObject *colourTable(int shift)
{
    std::vector<GifColorType> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[size_t(i)] = {GifByteType((i * 3 + shift) % 256), GifByteType((i * 7) % 256),
                              GifByteType(255 - i)};
    return GifMakeMapObject(256, colours.data());
}

// A GIF of screen, background colour 5, whose frames hold a pattern of indices.
QByteArray gifFile(QSize screen, const QList<Frame> &frames)
{
    QByteArray bytes;
    int error = 0;
    GifFileType *gif = EGifOpen(&bytes, appendBytes, &error);
    if (!gif)
        return {};
    // Must come before the screen descriptor, as the version is written along with it; graphic
    // control blocks belong to GIF89.
    EGifSetGifVersion(gif, true);
    ColorMapObject *screenColours = colourTable(0);
    EGifPutScreenDesc(gif, screen.width(), screen.height(), 8, 5, screenColours);
    for (const Frame &frame : frames) {
        if (frame.transparentIndex >= 0) {
            // Applies to the next image in the file, so it is written ahead of that image's
            // descriptor.
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparentIndex};
            GifByteType extension[4];
            const size_t length = EGifGCBToExtension(&control, extension);
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension);
        }
        ColorMapObject *own = frame.ownColours ? colourTable(100) : nullptr;
        const QRect place = frame.place;
        EGifPutImageDesc(gif, place.left(), place.top(), place.width(), place.height(), frame.interlaced,
                         own);
        // The descriptor call made its own copy of the table. A null map, for a frame that uses
        // the screen's colours, is accepted.
        GifFreeMapObject(own);
        std::vector<GifPixelType> line(size_t(place.width()));
        // Lines go into the file in the order of this list, while y enters the pattern: the first
        // pixel of row 1 has index 3, that of row 2 index 6, so a row shown at the wrong height is
        // noticed.
        for (const int y : NoisePhotos::gifRowOrder(place.height(), frame.interlaced)) {
            for (int x = 0; x < place.width(); ++x)
                line[size_t(x)] = GifPixelType((x * 5 + y * 3) % 256);
            EGifPutLine(gif, line.data(), place.width());
        }
    }
    GifFreeMapObject(screenColours);
    // Writes the end of the file and frees gif, so bytes is complete only after this.
    EGifCloseFile(gif, &error);
    return bytes;
}

} // namespace

class GifRowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldShowTheFirstFrameAsQtDoes_data();
    void shouldShowTheFirstFrameAsQtDoes();
    void shouldRefuseAGifThatBreaksBeforeTheRowsShown_data();
    void shouldRefuseAGifThatBreaksBeforeTheRowsShown();
    void shouldLeaveAGifThatTheWindowShowsWholeToQt();
};

void GifRowsTest::shouldShowTheFirstFrameAsQtDoes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QSize screen(300, 260);
    const QRect whole(QPoint(0, 0), screen);
    QTest::newRow("plain") << gifFile(screen, {{whole}});
    QTest::newRow("interlaced") << gifFile(screen, {{whole, true}});
    QTest::newRow("its own colour table") << gifFile(screen, {{whole, false, true}});
    QTest::newRow("a transparent index") << gifFile(screen, {{whole, false, false, 7}});
    QTest::newRow("interlaced, a transparent index") << gifFile(screen, {{whole, true, false, 7}});
    // Covers columns 10 to 209 and rows 20 to 169, which leaves a band of background on all four
    // sides of the window.
    QTest::newRow("placed on the screen, the background around it")
        << gifFile(screen, {{QRect(10, 20, 200, 150)}});
    QTest::newRow("placed on the screen, transparent around it")
        << gifFile(screen, {{QRect(10, 20, 200, 150), true, false, 9}});
    // The window ends at row 199, so none of the image is seen.
    QTest::newRow("placed below the rows shown") << gifFile(screen, {{QRect(0, 220, 300, 40)}});
    QTest::newRow("wider than the screen") << gifFile(screen, {{QRect(0, 0, 400, 260)}});
    // Ends at column 350 and row 300 of a screen of 300 by 260, so the image is cut at the right
    // and at the bottom.
    QTest::newRow("beyond the screen's edge") << gifFile(screen, {{QRect(150, 100, 200, 200), true}});
    // Narrower than the window, and 1203 is no multiple of 8, so the interlacing passes do not
    // divide the rows evenly.
    QTest::newRow("a tall screen, interlaced") << gifFile(QSize(240, 1203), {{QRect(0, 0, 240, 1203), true}});
    QTest::newRow("placed below the screen") << gifFile(screen, {{QRect(0, 400, 300, 40), true}});
    // Only the first frame counts; the second must not show in the corner.
    QTest::newRow("a second frame") << gifFile(screen, {{whole}, {QRect(5, 5, 20, 20), false, true, 3}});
}

void GifRowsTest::shouldShowTheFirstFrameAsQtDoes()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!bytes.isEmpty());
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImage picture;
    QString error;
    QCOMPARE(readGifRows(buffer, window, picture, &error), ReadResult::Read);
    QBuffer whole(&bytes);
    const QImage expected = QImageReader(&whole, "gif").read();
    QVERIFY(!expected.isNull());
    // Without the intersection, copy() would pad a picture smaller than the window: the screen 240
    // wide is compared as 240 by 200.
    QCOMPARE(picture, expected.copy(QRect(QPoint(0, 0), window).intersected(expected.rect())));
}

void GifRowsTest::shouldRefuseAGifThatBreaksBeforeTheRowsShown_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QByteArray plain = gifFile(QSize(300, 1000), {{QRect(0, 0, 300, 1000)}});
    const QByteArray interlaced = gifFile(QSize(300, 1000), {{QRect(0, 0, 300, 1000), true}});
    // The window shows 200 of the 1000 rows, so a tenth of the file ends among them.
    QTest::newRow("plain, cut off in the rows shown")
        << plain.left(plain.size() / 10) << u"Failed to read from given file"_s;
    // The first three passes hold 500 rows and the last holds the odd ones, some of them in the
    // window. A third of the file ends before that pass begins.
    QTest::newRow("interlaced, cut off before its last pass")
        << interlaced.left(interlaced.size() / 3) << u"Failed to read from given file"_s;
    // Keeps 13 bytes of header and 87 of the 768 bytes of colours.
    QTest::newRow("cut off in its screen's colours") << plain.left(100) << u"No screen descriptor detected"_s;
    // After the screen, its table, the image descriptor and the smallest code size of 8 bits: 2000 blocks
    // of clear codes, which make no pixel.
    QByteArray clearCodes = plain.left(13 + 768 + 10 + 1);
    quint32 bits = 0;
    int count = 0;
    for (int block = 0; block < 2000; ++block) {
        // Each block starts with its length, here the largest a byte can hold.
        clearCodes += char(255);
        for (int i = 0; i < 255; ++i) {
            while (count < 8) {
                // The clear code is 256, in 9 bits, lowest bit first. The first leaves the byte 0
                // and one bit over, the second then gives the byte 1. The spare bits carry on into
                // the next block.
                bits |= 256u << count;
                count += 9;
            }
            clearCodes += char(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
    }
    QTest::newRow("data of clear codes only") << clearCodes + "\0;" << u"GIF picture is damaged"_s;
    // The size is at fault here, not data that runs out.
    QTest::newRow("an image of no pixels")
        << gifFile(QSize(300, 1000), {{QRect(0, 0, 0, 0)}}) << u"image is empty"_s;
}

void GifRowsTest::shouldRefuseAGifThatBreaksBeforeTheRowsShown()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImage picture;
    QString error;
    QCOMPARE(readGifRows(buffer, window, picture, &error), ReadResult::Failed);
    // The message must name the picture and also carry the particular reason.
    QVERIFY2(error.startsWith(u"The GIF picture"_s) && error.contains(reason), qPrintable(error));
    QVERIFY(picture.isNull());
}

void GifRowsTest::shouldLeaveAGifThatTheWindowShowsWholeToQt()
{
    // Exactly the window's size, so there is nothing to cut off and the reader declines, even
    // though the image is interlaced.
    QByteArray bytes = gifFile(QSize(250, 200), {{QRect(0, 0, 250, 200), true}});
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QImage picture;
    QCOMPARE(readGifRows(buffer, window, picture, nullptr), ReadResult::NotHandled);
}

QTEST_GUILESS_MAIN(GifRowsTest)

#include "gifrowstest.moc"
