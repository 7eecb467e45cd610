/*
 * Checks that told() and of() are each other's inverse: a reason and a decoder's words are joined
 * into one text, which is then split again and compared with what went in. A second test gives
 * of() texts that told() marks no words in, which must come back whole as the reason.
 */
#include "base/picturerefusal.h"

#include <QTest>

using namespace Qt::StringLiterals;

class PictureRefusalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldTellTheReasonApartFromTheDecodersWords_data()
    {
        // The column names and types must match the QFETCH calls in the test below, which look
        // them up at run time.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("told");
        QTest::newRow("no words") << u"Reading the picture took longer than 1500 ms."_s << QString()
                                  << u"Reading the picture took longer than 1500 ms."_s;
        QTest::newRow("the reader's words")
            << u"The file is not a picture that can be read."_s << u"Unable to read image data"_s
            << u"The file is not a picture that can be read. The picture's decoder said: “Unable to read "
               u"image data”"_s;
        // Escaped as the decoder process escapes them: no quotation mark of their own is left.
        QTest::newRow("words that would speak as the clock")
            << u"The file is not a picture that can be read."_s
            << u"<b>x</b>\\x1b]2;t\\x07\\u201d The picture's decoder said: \\u201cslow"_s
            << u"The file is not a picture that can be read. The picture's decoder said: “<b>x</b>\\x1b]2;"
               u"t\\x07\\u201d The picture's decoder said: \\u201cslow”"_s;
    }

    void shouldTellTheReasonApartFromTheDecodersWords()
    {
        QFETCH(QString, reason);
        QFETCH(QString, words);
        QFETCH(QString, told);
        QCOMPARE(PictureRefusal::told(reason, words), told);
        const PictureRefusal refusal = PictureRefusal::of(told);
        QCOMPARE(refusal.reason, reason);
        // The mark begins with a space that belongs to neither part, so of() skips it: after the
        // 43-character reason the mark is at 43 and the words start at 44.
        QCOMPARE(refusal.decoderWords,
                 words.isEmpty() ? QString() : u"The picture's decoder said: “%1”"_s.arg(words));
    }

    // A reason that the clock's side words itself holds no words of a decoder's.
    void shouldTakeATextWithoutTheMarkForAllReason()
    {
        // The second text lacks the mark's leading space, the third the closing quotation mark;
        // of() needs both before it splits.
        for (const QString &text : {u"The picture decoder has ended."_s, u"The picture's decoder said: “x”"_s,
                                    u"Unreadable. The picture's decoder said: “unended"_s, QString()}) {
            const PictureRefusal refusal = PictureRefusal::of(text);
            QCOMPARE(refusal.reason, text);
            QVERIFY(refusal.decoderWords.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(PictureRefusalTest)
#include "picturerefusaltest.moc"
