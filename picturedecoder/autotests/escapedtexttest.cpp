/*
 * Feeds escapedText() raw bytes and compares the QString it returns with the expected one. QTest
 * runs the test once for each row of the _data slot, so a failure names its row. The rows pair
 * characters that must come out as visible escapes with ordinary text that must pass unchanged.
 */
#include "picturedecoder/escapedtext.h"

#include <QTest>

using namespace Qt::StringLiterals;

class EscapedTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldShowWhatATerminalWouldObey_data()
    {
        // Names and types must match the QFETCH calls in the test.
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain words") << "libpng warning: iCCP: known incorrect sRGB profile"_ba
                                     << u"libpng warning: iCCP: known incorrect sRGB profile"_s;
        QTest::newRow("a profile named to retitle the terminal")
            << "libpng warning: iCCP: profile '\x1b]2;owned\x07': 0h: PCS illuminant is not D50"_ba
            << u"libpng warning: iCCP: profile '\\x1b]2;owned\\x07': 0h: PCS illuminant is not D50"_s;
        QTest::newRow("line breaks kept, the rest escaped")
            << "one\ntwo\r\tthree\x7f"_ba << u"one\ntwo\\x0d\\x09three\\x7f"_s;
        // The literal is split because a hex escape takes in every hex digit after it: \x9b31
        // would be one value.
        QTest::newRow("a C1 control, in UTF-8") << "\xc2\x9b"
                                                   "31m"_ba
                                                << u"\\x9b31m"_s;
        QTest::newRow("text turned right to left") << "\xe2\x80\xae"
                                                      "gnp.exe"_ba
                                                   << u"\\u202egnp.exe"_s;
        QTest::newRow("a line separator") << "one\xe2\x80\xa8two"_ba << u"one\\u2028two"_s;
        QTest::newRow("a paragraph separator") << "one\xe2\x80\xa9two"_ba << u"one\\u2029two"_s;
        QTest::newRow("the quotation marks that mark the words")
            << "\xe2\x80\x9cquoted\xe2\x80\x9d"_ba << u"\\u201cquoted\\u201d"_s;
        // F3 A0 80 81 decodes to U+E0001, a surrogate pair in a QString, yet one eight-digit
        // escape is expected, not two of four.
        QTest::newRow("a language tag, beyond the first plane")
            << "tag\xf3\xa0\x80\x81"_ba << u"tag\\U000e0001"_s;
        QTest::newRow("a musical beam's start, beyond the first plane")
            << "beam\xf0\x9d\x85\xb3"_ba << u"beam\\U0001d173"_s;
        QTest::newRow("tag letters that spell a hidden word")
            << "a\xf3\xa0\x81\xa8\xf3\xa0\x81\xa9"_ba << u"a\\U000e0068\\U000e0069"_s;
        // Lying beyond the first plane is no reason to escape.
        QTest::newRow("a letter beyond the first plane") << "\xf0\x9d\x90\x80"_ba << u"\U0001d400"_s;
        QTest::newRow("bytes that are no UTF-8") << "\xff\xfe"_ba << u"\ufffd\ufffd"_s;
        // Of the two German quotation marks only the closing one, U+201C, is escaped.
        QTest::newRow("another script") << "Bild „Ü“ 画像"_ba << u"Bild „Ü\\u201c 画像"_s;
    }

    void shouldShowWhatATerminalWouldObey()
    {
        QFETCH(QByteArray, written);
        QFETCH(QString, shown);
        QCOMPARE(escapedText(written), shown);
    }
};

QTEST_GUILESS_MAIN(EscapedTextTest)
#include "escapedtexttest.moc"
