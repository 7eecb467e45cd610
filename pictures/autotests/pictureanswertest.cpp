/*
 * Turns pictures, refusals and a forbidden call into answer bytes and has PictureAnswer::read turn
 * them back, checking the kind it returns and what it fills in. Between the two steps some tests
 * alter the bytes: they overwrite the reason, cut or lengthen the answer, or change a single byte.
 * The constant window is passed to read as the largest size that a picture may have. The tests
 * share no other state, so each can run alone.
 */
#include "pictures/pictureanswer.h"

#include <QColorSpace>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QSize window(250, 200);

// Each channel follows its own pattern, so swapped channels, shifted rows or a lost alpha show up
// in a comparison.
QImage detailed(QSize size, QImage::Format format)
{
    // Painted in ARGB32 whatever the format asked for, because setPixel on an indexed image takes
    // a colour table index, not a colour. qRgba keeps the low eight bits of each channel: at x =
    // 40 the red is 280, stored as 24.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgba(x * 7, y * 3, x ^ y, (x + y) & 0xFF));
    return image.convertToFormat(format);
}

} // namespace

class PictureAnswerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldBringBackThePictureInSrgb_data();
    void shouldBringBackThePictureInSrgb();
    void shouldBringBackTheReason();
    void shouldTellAChildsRefusalFromTheDecoders_data();
    void shouldTellAChildsRefusalFromTheDecoders();
    void shouldReadNoReasonThatIsNoText();
    void shouldRefuseAPictureLargerThanAskedFor();
    void shouldTellTheForbiddenCall();
    void shouldReadNoDamagedAnswerAsAPicture();
};

void PictureAnswerTest::shouldBringBackThePictureInSrgb_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("ARGB32") << detailed(window, QImage::Format_ARGB32);
    QTest::newRow("RGB32, smaller") << detailed(QSize(17, 3), QImage::Format_RGB32);
    QTest::newRow("1-bit, with a colour table") << detailed(QSize(33, 9), QImage::Format_Mono);
    QTest::newRow("palette") << detailed(QSize(40, 30), QImage::Format_Indexed8);
    QTest::newRow("16-bit RGBA") << detailed(QSize(40, 30), QImage::Format_RGBA64);
    QTest::newRow("floating point") << detailed(QSize(40, 30), QImage::Format_RGBA32FPx4);
    // setColorSpace only tags the image and leaves its pixel values alone, so the conversion to
    // sRGB is still to be done when the answer is made.
    QImage named = detailed(QSize(20, 20), QImage::Format_RGB32);
    named.setColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("a named colour space") << named;
    QImage profiled = detailed(QSize(20, 20), QImage::Format_RGB32);
    profiled.setColorSpace(QColorSpace::fromIccProfile(QColorSpace(QColorSpace::AdobeRgb).iccProfile()));
    QTest::newRow("a colour profile") << profiled;
}

void PictureAnswerTest::shouldBringBackThePictureInSrgb()
{
    QFETCH(QImage, image);
    QImage picture;
    QCOMPARE(PictureAnswer::read(PictureAnswer::picture(image), window, picture, nullptr),
             PictureAnswer::Read::Picture);
    // In sRGB and one pixel format: the reader parses no colour table and no profile.
    QCOMPARE(picture.format(), QImage::Format_ARGB32);
    QVERIFY(picture.colorTable().isEmpty());
    QVERIFY(!picture.colorSpace().isValid());
    // The expected picture comes from asShown too, so this proves that the pixels survive the
    // journey, not that the colour conversion itself is right.
    QCOMPARE(picture, PictureAnswer::asShown(image));
}

void PictureAnswerTest::shouldBringBackTheReason()
{
    QImage picture;
    QString reason;
    QCOMPARE(PictureAnswer::read(PictureAnswer::refusal(u"Käse: not a picture"_s), window, picture, &reason),
             PictureAnswer::Read::Refusal);
    QCOMPARE(reason, u"Käse: not a picture"_s);
    QVERIFY(picture.isNull());
    // A decoder's reason is cut to a length that a message can show.
    QCOMPARE(PictureAnswer::read(PictureAnswer::refusal(QString(5000, u'x')), window, picture, &reason),
             PictureAnswer::Read::Refusal);
    // Each x is one byte in UTF-8, so here 1024 bytes are also 1024 characters.
    QCOMPARE(reason.size(), 1024);
}

void PictureAnswerTest::shouldTellAChildsRefusalFromTheDecoders_data()
{
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("read");
    QTest::newRow("plain words") << u"Unsupported image format"_s << u"Unsupported image format"_s;
    // Cut between two characters, the words stay UTF-8 within their 1 KB.
    QTest::newRow("long words in another script") << QString(700, u'画') << QString(341, u'画');
}

void PictureAnswerTest::shouldTellAChildsRefusalFromTheDecoders()
{
    QFETCH(QString, words);
    QFETCH(QString, read);
    QImage picture;
    QString reason;
    // Starts as a different value than the one sent, so that the comparison below fails if read
    // leaves it untouched.
    PictureAnswer::Refused why = PictureAnswer::Refused::NotOpened;
    QCOMPARE(PictureAnswer::read(PictureAnswer::childRefusal(PictureAnswer::Refused::NotConfined, words),
                                 window, picture, &reason, &why),
             PictureAnswer::Read::ChildRefusal);
    QCOMPARE(why, PictureAnswer::Refused::NotConfined);
    // In the long row, 700 characters of three bytes make 2100. Of the 1024 allowed, 341
    // characters take 1023; one more would need 1026.
    QCOMPARE(reason, read);
}

// Bytes that are no UTF-8 would each grow to three as a replacement character: no reason, then.
void PictureAnswerTest::shouldReadNoReasonThatIsNoText()
{
    // Exactly 1024 one-byte characters, so nothing is cut and the reason fills the answer's last
    // 1024 bytes. Overwriting them in place keeps the answer's size, which leaves the invalid text
    // as the only fault.
    QByteArray answer = PictureAnswer::refusal(QString(1024, u'x'));
    answer.replace(answer.size() - 1024, 1024, QByteArray(1024, '\xff'));
    QImage picture;
    QString reason;
    QCOMPARE(PictureAnswer::read(answer, window, picture, &reason), PictureAnswer::Read::Malformed);
    QVERIFY(reason.isEmpty());
}

void PictureAnswerTest::shouldRefuseAPictureLargerThanAskedFor()
{
    QImage picture;
    // One pixel too wide (251x200), then one too high (250x201), so that each side's limit is
    // tested by itself.
    for (const QSize size : {window + QSize(1, 0), window + QSize(0, 1)})
        QCOMPARE(PictureAnswer::read(PictureAnswer::picture(detailed(size, QImage::Format_RGB32)), window,
                                     picture, nullptr),
                 PictureAnswer::Read::TooLarge);
    QVERIFY(picture.isNull());
}

void PictureAnswerTest::shouldTellTheForbiddenCall()
{
    int ends[2] = {-1, -1};
    QVERIFY(::pipe(ends) == 0);
    PictureAnswer::writeForbiddenCall(ends[1], 257);
    ::close(ends[1]);
    // The write end is closed by now, so the read meets the end of the pipe instead of blocking if
    // nothing was written. What was written has to fit the pipe's buffer, as nothing reads until
    // the writing is done.
    QByteArray answer(4096, '\0');
    answer.truncate(::read(ends[0], answer.data(), answer.size()));
    ::close(ends[0]);
    QImage picture;
    QCOMPARE(PictureAnswer::read(answer, window, picture, nullptr), PictureAnswer::Read::ForbiddenCall);
    QCOMPARE(PictureAnswer::forbiddenCall(answer), 257);
    // An answer of another kind has no call number, which -1 stands for.
    QCOMPARE(PictureAnswer::forbiddenCall(PictureAnswer::refusal(u"no"_s)), -1);
}

void PictureAnswerTest::shouldReadNoDamagedAnswerAsAPicture()
{
    // Whatever a broken or hostile child writes: cut short, lengthened, or with any byte changed, an
    // answer is read as a picture only if it is one, of at most the size asked for, and nothing crashes.
    const QList<QByteArray> answers = {
        PictureAnswer::picture(detailed(QSize(30, 20), QImage::Format_Indexed8)),
        PictureAnswer::picture(detailed(QSize(30, 20), QImage::Format_RGBA64)),
        PictureAnswer::refusal(u"not a picture"_s)};
    // A fixed seed makes every run damage the same bytes, so a failure can be repeated.
    QRandomGenerator random(19);
    for (const QByteArray &answer : answers) {
        // Steps by one up to a length of 8, then by growing strides (8, 10, 12, 14, 16, 19), so
        // short cuts are tried closely and long answers stay quick. The full length is left out,
        // since that would be the intact answer.
        for (qsizetype length = 0; length < answer.size(); length += 1 + length / 8) {
            QImage picture;
            QCOMPARE_NE(PictureAnswer::read(answer.left(length), window, picture, nullptr),
                        PictureAnswer::Read::Picture);
        }
        QImage picture;
        QCOMPARE(PictureAnswer::read(answer + 'x', window, picture, nullptr), PictureAnswer::Read::Malformed);
        for (int round = 0; round < 2000; ++round) {
            // Odd rounds pick a place in the first 64 bytes, or in the whole answer where it is
            // shorter; even rounds pick one anywhere.
            QByteArray damaged = answer;
            // Mostly the header, where the sizes are.
            const qsizetype at = round % 2 ? random.bounded(qMin<qsizetype>(64, damaged.size()))
                                           : random.bounded(damaged.size());
            damaged[at] = char(random.bounded(256));
            QImage read;
            // Reading a picture is no failure here: the new byte may equal the old one or change
            // only a pixel. What must hold is that the picture is not null and fits the window.
            if (PictureAnswer::read(damaged, window, read, nullptr) == PictureAnswer::Read::Picture) {
                QVERIFY(read.width() <= window.width() && read.height() <= window.height());
                QVERIFY(!read.isNull());
            }
        }
    }
}

QTEST_GUILESS_MAIN(PictureAnswerTest)
#include "pictureanswertest.moc"
