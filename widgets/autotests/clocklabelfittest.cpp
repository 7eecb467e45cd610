/*
 * Checks how the clock's label is fitted to its text: that widthShowingAllInk() gives a width that
 * cuts off no ink, that fitClockLabel() picks a format and size within the label's width, and that
 * clockLabelFitKey() changes with what a fit depends on. The first check draws a real label and
 * reads its pixels. The second measures its result with the same width function, and so leans on
 * the first. The key checks compare whole keys and do not depend on how a key is built.
 */
#include "widgets/clocklabelfit.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs a test slot once for each row that its namesake ending in _data adds, or just once
// where there is no such slot.
class ClockLabelFitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldShowAllTheInkCentred_data();
    void shouldShowAllTheInkCentred();
    void shouldFitTheTimeToTheLabel_data();
    void shouldFitTheTimeToTheLabel();
    void shouldKeyTheFitByWhatItDependsOn();
    void shouldKeyTheFitByTheLogicalDpiOfTheLabelsScreen();
};

// The row "fff" is the only one drawn in italics. The test knows it by its text, so that text must
// be changed in both places.
void ClockLabelFitTest::shouldShowAllTheInkCentred_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("pointSize");
    QTest::newRow("digits") << u"14:05:09"_s << 9.75;
    QTest::newRow("a day period") << u"11:59:58 PM"_s << 9.75;
    QTest::newRow("two-digit hours of a day period") << u"10:58:59 AM"_s << 9.75;
    QTest::newRow("a one at the start") << u"12:58:58 PM"_s << 9.75;
    QTest::newRow("an italic overhang") << u"fff"_s << 30.0;
    QTest::newRow("a single narrow glyph") << u"1"_s << 30.0;
    QTest::newRow("a wide glyph, large") << u"W"_s << 72.0;
}

void ClockLabelFitTest::shouldShowAllTheInkCentred()
{
    QFETCH(QString, text);
    QFETCH(qreal, pointSize);
    const bool italic = text == u"fff"_s;
    // Only a real oblique face overhangs its advance; without one Qt slants the upright face.
    QVERIFY2(!italic || QFontDatabase::styles(u"DejaVu Sans"_s).contains(u"Oblique"_s),
             "DejaVu Sans has no oblique face here (Debian's fonts-dejavu-extra)");
    QFont font(u"DejaVu Sans"_s);
    font.setPointSizeF(pointSize);
    font.setItalic(italic);
    QLabel label;
    label.setFont(font);
    label.setAlignment(Qt::AlignCenter);
    label.setText(text);
    // Measured with the label as the paint device, so that the metrics use the logical DPI at
    // which the label is drawn.
    const int width = widthShowingAllInk(QFontMetrics(font, &label), text);
    // Four rows more than the font's height leave room around the centred text, so that the corner
    // pixel read below is background.
    label.resize(width, QFontMetrics(font, &label).height() + 4);

    // Drawn as the clock draws its label: the ink, smoothed edges included, leaves the first and the
    // last column blank, and no more than a column on either side beyond that.
    const QImage drawn = label.grab().toImage();
    const QRgb blank = drawn.pixel(0, 0);
    // Whatever differs from the corner's colour counts as ink, even the faintest smoothed pixel.
    const auto inked = [&drawn, blank](int x) {
        for (int y = 0; y < drawn.height(); ++y) {
            if (drawn.pixel(x, y) != blank)
                return true;
        }
        return false;
    };
    QVERIFY2(!inked(0) && !inked(width - 1), qPrintable(u"ink at an edge of %1 pixels"_s.arg(width)));
    // At a width of 60 this looks at columns 1, 2, 58 and 57. Were they all blank, at least three
    // columns would be empty on each side.
    QVERIFY2(inked(1) || inked(2) || inked(width - 2) || inked(width - 3),
             qPrintable(u"%1 pixels is wider than the ink needs"_s.arg(width)));
}

void ClockLabelFitTest::shouldFitTheTimeToTheLabel_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("longFormat");
    QTest::addColumn<bool>("designSize");
    QTest::newRow("24 hours in a wide label") << QLocale(u"en_GB"_s) << 200 << true << true;
    QTest::newRow("24 hours in the clock's label") << QLocale(u"en_GB"_s) << 81 << true << true;
    // The long format is expected here too, although it does not fit at 9.75 points: in en_GB the
    // compact format is the same HH:mm:ss, so only the size shrinks.
    QTest::newRow("a narrow label takes a smaller font") << QLocale(u"en_GB"_s) << 40 << true << false;
}

void ClockLabelFitTest::shouldFitTheTimeToTheLabel()
{
    QFETCH(QLocale, locale);
    QFETCH(int, width);
    QFETCH(bool, longFormat);
    QFETCH(bool, designSize);
    QLabel label;
    label.resize(width, 17);
    QFont font(u"DejaVu Sans"_s);
    font.setPointSizeF(9.75);

    const ClockTimeFit fit = fitClockLabel(locale, label, font);
    QCOMPARE(fit.format == clockTimeFormat(locale), longFormat);
    // Sizes can be compared exactly, since 9.75 and quarter-point steps below it have exact binary
    // values.
    QCOMPARE(fit.pointSize == 9.75, designSize);
    QVERIFY(fit.pointSize >= 5 && fit.pointSize <= 9.75);
    // The widest time fits at the size chosen, measured as the label measures it.
    QFont sized = font;
    sized.setPointSizeF(fit.pointSize);
    const QString widest = locale.toString(QTime(23, 58, 58), fit.format);
    // At 5 points, the smallest size that a fit may have, the text may still be wider than the
    // label, so the width is not demanded there.
    QVERIFY2(widthShowingAllInk(QFontMetrics(sized, &label), widest) <= width || fit.pointSize == 5,
             qPrintable(widest));
}

// Each check changes one input and compares with the same first key, so a failure names the input
// that the key leaves out.
void ClockLabelFitTest::shouldKeyTheFitByWhatItDependsOn()
{
    QLabel label;
    label.resize(81, 17);
    QFont font(u"DejaVu Sans"_s);
    font.setPointSizeF(9.75);
    const QLocale korean(u"ko_KR"_s);
    const QString key = clockLabelFitKey(korean, label, font);
    QCOMPARE(clockLabelFitKey(korean, label, font), key);
    // A key without a line break can be kept as a single line of text.
    QVERIFY(!key.contains(u'\n'));

    QVERIFY(clockLabelFitKey(QLocale(u"ta_IN"_s), label, font) != key);
    QFont bigger = font;
    bigger.setPointSizeF(12);
    QVERIFY(clockLabelFitKey(korean, label, bigger) != key);
    QFont other = font;
    other.setFamilies({u"Aura"_s, u"DejaVu Sans"_s});
    QVERIFY(clockLabelFitKey(korean, label, other) != key);
    // A family that stands second matters as well: glyphs that the first one lacks may be drawn
    // from it, with other widths.
    QFont fallback = font;
    fallback.setFamilies({u"DejaVu Sans"_s, u"Aura"_s});
    QVERIFY(clockLabelFitKey(korean, label, fallback) != key);
    // One pixel more must give another key. This check stands last because the label keeps its new
    // width, which alone would make any later key differ from the first.
    label.resize(82, 17);
    QVERIFY(clockLabelFitKey(korean, label, font) != key);
}

// The same label on a screen of another logical DPI, and of the same pixel ratio, measures its font in
// other pixels (tests' platform: two screens, widgets/autotests/twoscreens.json).
void ClockLabelFitTest::shouldKeyTheFitByTheLogicalDpiOfTheLabelsScreen()
{
    QList<QScreen *> others = QGuiApplication::screens();
    others.removeOne(QGuiApplication::primaryScreen());
    // On a single screen the list would be empty and first() below would have nothing to give, so
    // the test stops here unless there is exactly one other screen.
    QCOMPARE(others.size(), 1);
    QLabel label;
    label.resize(81, 17);
    QFont font(u"DejaVu Sans"_s);
    font.setPointSizeF(9.75);
    const QLocale korean(u"ko_KR"_s);
    label.setScreen(QGuiApplication::primaryScreen());
    const QString key = clockLabelFitKey(korean, label, font);
    // Both are read before the move, since the label answers for the screen it is on.
    const int dpi = label.logicalDpiY();
    const qreal ratio = label.devicePixelRatioF();

    label.setScreen(others.first());
    // With the same pixel ratio and another DPI, the DPI is what must have changed the key.
    QCOMPARE(label.devicePixelRatioF(), ratio);
    QVERIFY(label.logicalDpiY() != dpi);
    QVERIFY(clockLabelFitKey(korean, label, font) != key);
}

QTEST_MAIN(ClockLabelFitTest)
#include "clocklabelfittest.moc"
