/*
 * Checks the twips conversions and the reading of a position from text against tables of expected
 * results. A method ending in _data fills a table, and Qt Test runs its namesake without the
 * suffix once for each row. QFETCH finds a column by name and needs the type that addColumn gave
 * it, so the two methods of a pair must change together.
 */
#include "base/twips.h"

#include <QTest>
#include <limits>

using namespace Qt::StringLiterals;

class TwipsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldConvertToPixels_data();
    void shouldConvertToPixels();
    void shouldKeepThePartsOfAPixel_data();
    void shouldKeepThePartsOfAPixel();
    void shouldReadPositionText_data();
    void shouldReadPositionText();
};

void TwipsTest::shouldConvertToPixels_data()
{
    QTest::addColumn<double>("twips");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<int>("pixels");
    QTest::newRow("clock width at 96 dpi") << 3750.0 << qreal(96) << 250;
    QTest::newRow("clock height at 96 dpi") << 3000.0 << qreal(96) << 200;
    QTest::newRow("clock width at 192 dpi") << 3750.0 << qreal(192) << 500;
    // 3750 * 120 / 1440 is 312.5, and a half rounds away from zero.
    QTest::newRow("clock width at 120 dpi") << 3750.0 << qreal(120) << 313;
    // At 15 twips to the pixel the result changes at 767.5 * 15 = 11512.5: 11507 stays below that,
    // 11513 passes it.
    QTest::newRow("a step below half a pixel") << 11507.0 << qreal(96) << 767;
    QTest::newRow("a step above half a pixel") << 11513.0 << qreal(96) << 768;
    QTest::newRow("negative") << -435.0 << qreal(96) << -29;
}

void TwipsTest::shouldConvertToPixels()
{
    QFETCH(double, twips);
    QFETCH(qreal, dpi);
    QFETCH(int, pixels);
    QCOMPARE(Twips::toPixels(twips, dpi), pixels);
}

void TwipsTest::shouldKeepThePartsOfAPixel_data()
{
    QTest::addColumn<double>("twips");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<double>("pixels");
    QTest::newRow("clock width at 120 dpi") << 3750.0 << qreal(120) << 312.5;
    QTest::newRow("a step below half a pixel") << 11507.0 << qreal(96) << 11507.0 / 15;
    QTest::newRow("negative") << -7.0 << qreal(96) << -7.0 / 15;
    // Twips::fromText gives an infinity for a number beyond float's range, and the unrounded
    // conversion must pass it on.
    QTest::newRow("beyond single precision")
        << std::numeric_limits<double>::infinity() << qreal(96) << std::numeric_limits<double>::infinity();
    QTest::newRow("beyond it, negative")
        << -std::numeric_limits<double>::infinity() << qreal(192) << -std::numeric_limits<double>::infinity();
}

void TwipsTest::shouldKeepThePartsOfAPixel()
{
    QFETCH(double, twips);
    QFETCH(qreal, dpi);
    QFETCH(double, pixels);
    // For doubles QCOMPARE allows a tiny relative difference, so the two ways of computing a
    // fraction need not agree to the last bit.
    QCOMPARE(Twips::toPixelsF(twips, dpi), pixels);
}

void TwipsTest::shouldReadPositionText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<float>("twips");
    QTest::newRow("integer") << u"7900"_s << true << 7900.0f;
    QTest::newRow("negative") << u"-45"_s << true << -45.0f;
    QTest::newRow("fraction") << u"12.5"_s << true << 12.5f;
    QTest::newRow("blanks around") << u"  120 "_s << true << 120.0f;
    QTest::newRow("empty") << u""_s << false << 0.0f;
    QTest::newRow("letters") << u"abc"_s << false << 0.0f;
    QTest::newRow("number then letters") << u"12px"_s << false << 0.0f;
    QTest::newRow("regional comma") << u"12,5"_s << false << 0.0f;
    // The largest float is about 3.4e38. The conversion fails here but returns an infinity, which
    // fromText tells apart from the 0 of a text that is no number.
    QTest::newRow("beyond single precision") << u"1e39"_s << true << std::numeric_limits<float>::infinity();
    QTest::newRow("41 digits") << QString(41, u'9') << true << std::numeric_limits<float>::infinity();
    QTest::newRow("beyond it, negative") << u"-1e39"_s << true << -std::numeric_limits<float>::infinity();
    // Refused by its first letter, before the conversion sees it.
    QTest::newRow("infinity") << u"inf"_s << false << 0.0f;
    QTest::newRow("not a number") << u"nan"_s << false << 0.0f;
    // 61 + 3 characters just meet the limit of 64; the next row is one over.
    QTest::newRow("64 characters") << QString(61, u'0') + u"120"_s << true << 120.0f;
    QTest::newRow("65 characters") << QString(62, u'0') + u"120"_s << false << 0.0f;
    QTest::newRow("a million digits") << QString(1'000'000, u'9') << false << 0.0f;
    QTest::newRow("plus sign") << u"+15"_s << true << 15.0f;
    QTest::newRow("leading point") << u".5"_s << true << 0.5f;
    QTest::newRow("exponent") << u"1e3"_s << true << 1000.0f;
    QTest::newRow("Arabic-Indic digits") << u"١٢٠"_s << false << 0.0f;
}

void TwipsTest::shouldReadPositionText()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(float, twips);
    const std::optional<float> read = Twips::fromText(text);
    QCOMPARE(read.has_value(), valid);
    // A refused text leaves no value to dereference; the 0 in its row only fills the column.
    if (valid)
        QCOMPARE(*read, twips);
}

QTEST_GUILESS_MAIN(TwipsTest)
#include "twipstest.moc"
