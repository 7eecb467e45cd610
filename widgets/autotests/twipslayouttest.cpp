/*
 * Checks the twips layout against real widgets, measured with whatever font the test runs in. One
 * test runs once per data row: it builds one kind of control with a text, lays it out at 96 DPI
 * and compares the scale, the fit and the geometries with what the row expects. The other holds
 * the scale at 1, so that it can name exact pixels at 192 DPI for a control nested in a frame.
 */
#include "widgets/twipslayout.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

class TwipsLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldGrowInProportionUntilEveryTextFits_data();
    void shouldGrowInProportionUntilEveryTextFits();
    void shouldPlaceChildrenOfAFrameInItsTwips();
};

void TwipsLayoutTest::shouldGrowInProportionUntilEveryTextFits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qreal>("largestScale");
    QTest::addColumn<bool>("grows");
    QTest::addColumn<bool>("fits");

    const QString shortText = u"Set"_s;
    const QString longText = u"Change Background Image"_s;
    // At the largest scale of 2 the control is 3000 twips, or 200 pixels, wide: half a pixel for
    // each of the 400 letters, too little for any usual font.
    const QString tooLong = QString(400, u'W');
    for (const QString &kind : {u"label"_s, u"button"_s, u"text box"_s, u"frame"_s}) {
        QTest::addRow("%s that fits as drawn", qPrintable(kind)) << kind << shortText << 2.0 << false << true;
        QTest::addRow("%s that needs room", qPrintable(kind)) << kind << longText << 2.0 << true << true;
        QTest::addRow("%s that never fits", qPrintable(kind)) << kind << tooLong << 2.0 << true << false;
        // With a largest scale of 1 the long text stays cut, so neither growth nor a fit is
        // expected.
        QTest::addRow("%s in a window that keeps its size", qPrintable(kind))
            << kind << longText << 1.0 << false << false;
    }
}

void TwipsLayoutTest::shouldGrowInProportionUntilEveryTextFits()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(qreal, largestScale);
    QFETCH(bool, grows);
    QFETCH(bool, fits);

    QWidget window;
    QWidget *control = nullptr;
    if (kind == u"label")
        control = new QLabel(text, &window);
    else if (kind == u"button")
        control = new QPushButton(text, &window);
    else if (kind == u"text box")
        control = new QLineEdit(text, &window);
    else
        control = new QGroupBox(text, &window);
    auto *fixed = new QLabel(u"x"_s, &window);

    TwipsLayout layout(window, QSize(6000, 3000), 96);
    const QRect controlTwips(150, 300, 1500, 450);
    layout.add(control, controlTwips);
    layout.add(fixed, QRect(3000, 1500, 600, 300));
    const qreal scale = layout.apply(largestScale);

    QCOMPARE(scale > 1.0, grows);
    QVERIFY(scale <= largestScale + 1e-9);
    // A text that never fits takes all the room there is: the steps, added up, still reach the largest.
    if (!fits)
        QCOMPARE(scale, largestScale);
    QCOMPARE(TwipsLayout::textFits(control), fits);
    // Everything grows together, so the design's proportions hold.
    const auto pixels = [scale](int twips) {
        // At 96 DPI a pixel is 1440 / 96 = 15 twips. The scaled twips are rounded before the
        // division: at 1.05 a width of 1500 gives 1575 twips, then 105 pixels.
        return qRound(qRound(twips * scale) / 15.0);
    };
    QCOMPARE(window.size(), QSize(pixels(6000), pixels(3000)));
    QCOMPARE(control->geometry(), QRect(pixels(150), pixels(300), pixels(1500), pixels(450)));
    QCOMPARE(fixed->geometry(), QRect(pixels(3000), pixels(1500), pixels(600), pixels(300)));
    if (grows && fits) {
        // The smallest scale that fits: a twentieth less would cut the text.
        const auto smaller = [scale](int twips) {
            return qRound(qRound(twips * (scale - 0.05)) / 15.0);
        };
        // This goes past the layout and spoils the control's geometry, so it has to follow the
        // comparisons above.
        control->resize(smaller(1500), smaller(450));
        QVERIFY(!TwipsLayout::textFits(control));
    }
}

void TwipsLayoutTest::shouldPlaceChildrenOfAFrameInItsTwips()
{
    QWidget window;
    auto *frame = new QGroupBox(u"Clock Positioning"_s, &window);
    auto *inside = new QLabel(u"From Top:"_s, frame);
    TwipsLayout layout(window, QSize(6015, 3735), 192);
    layout.add(frame, QRect(120, 600, 2775, 2655));
    // A child's place counts from its frame: 480 / 7.5 puts it 64 pixels from the frame's left
    // edge, not the window's.
    layout.add(inside, QRect(480, 360, 855, 255));
    QCOMPARE(layout.apply(1.0), 1.0);
    // At 192 DPI a pixel is 7.5 twips.
    QCOMPARE(window.size(), QSize(802, 498));
    QCOMPARE(frame->geometry(), QRect(16, 80, 370, 354));
    QCOMPARE(inside->geometry(), QRect(64, 48, 114, 34));
}

QTEST_MAIN(TwipsLayoutTest)
#include "twipslayouttest.moc"
