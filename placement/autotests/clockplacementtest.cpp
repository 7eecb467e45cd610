/*
 * Checks how a window of 250 by 200 pixels is placed from a stored position in twips, for one
 * screen, two screens and none. Each row gives the dots per inch, the primary screen, the list of
 * screens and the two optional coordinates, then the place expected from them. The test slot
 * builds a ClockPlacement from the row and compares the result field by field. The screens are
 * plain rectangles, so no display is needed.
 */
#include "placement/clockplacement.h"

#include <QTest>

using namespace Qt::StringLiterals;

// addColumn() and QFETCH carry the values through Qt's meta-type system, so the types of the
// columns are declared to it.
Q_DECLARE_METATYPE(std::optional<float>)
Q_DECLARE_METATYPE(ClockPlace)
Q_DECLARE_METATYPE(ScreenArea)

class ClockPlacementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the rows by the _data suffix and runs the slot of the same name once for each
    // row.
    void shouldPlaceTheClock_data();
    void shouldPlaceTheClock();
};

void ClockPlacementTest::shouldPlaceTheClock_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<ScreenArea>("primary");
    QTest::addColumn<QList<ScreenArea>>("screens");
    QTest::addColumn<std::optional<float>>("top");
    QTest::addColumn<std::optional<float>>("left");
    QTest::addColumn<ClockPlace>("place");
    // Wraps the number so that its type is exactly that of the column; a bare float would not
    // match it.
    const auto twips = [](float value) {
        return std::optional<float>(value);
    };
    const std::optional<float> none;
    const ScreenArea screen{QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768)};
    // A panel of 30 pixels along the top of the screen.
    const ScreenArea belowPanel{QRect(0, 0, 1024, 768), QRect(0, 30, 1024, 738)};
    const QList<ScreenArea> one{screen};
    // A second screen to the left of the primary one, a little lower, with a panel of 40 pixels at its
    // bottom.
    const ScreenArea left{QRect(-1280, 100, 1280, 1024), QRect(-1280, 100, 1280, 984)};
    const QList<ScreenArea> two{screen, left};
    const ScreenArea twice{QRect(0, 0, 2048, 1536), QRect(0, 0, 2048, 1536)};

    // ClockPlace lists top before left, while a QPoint takes x first. At 96 dots per inch a pixel
    // is 15 twips: x is 1024 - 250 = 774, or 11610 twips, and y is 30, or 450 twips.
    QTest::newRow("no stored position: the top right corner")
        << 96.0 << belowPanel << QList<ScreenArea>{belowPanel} << none << none
        << ClockPlace{450, 11610, QPoint(774, 30), true, QPoint(774, 30)};
    QTest::newRow("stored top and left")
        << 96.0 << belowPanel << QList<ScreenArea>{belowPanel} << twips(1500) << twips(3000)
        << ClockPlace{1500, 3000, QPoint(200, 100), true, QPoint(200, 100)};
    QTest::newRow("only a top: the default left")
        << 96.0 << belowPanel << QList<ScreenArea>{belowPanel} << twips(1500) << none
        << ClockPlace{1500, 11610, QPoint(774, 100), true, QPoint(774, 100)};
    // 1507 / 15 is 100.47 and 3008 / 15 is 200.53, so the pixels are rounded to the nearest, while
    // the twips stay as stored.
    QTest::newRow("a fraction of a pixel")
        << 96.0 << screen << one << twips(1507) << twips(3008)
        << ClockPlace{1507, 3008, QPoint(201, 100), true, QPoint(201, 100)};
    QTest::newRow("twice the dots per inch")
        << 192.0 << twice << QList<ScreenArea>{twice} << twips(1500) << twips(3000)
        << ClockPlace{1500, 3000, QPoint(400, 200), true, QPoint(400, 200)};
    // A pixel is 7.5 twips here: 2048 - 250 = 1798 pixels make 13485 twips.
    QTest::newRow("the default at twice the dots per inch")
        << 192.0 << twice << QList<ScreenArea>{twice} << none << none
        << ClockPlace{0, 13485, QPoint(1798, 0), true, QPoint(1798, 0)};
    // 1280 device pixels are 1024 at a scale of 1.25. Qt rounds 774 to 968 device pixels and the width
    // of 250 to 313, one past the screen's edge.
    const ScreenArea scaled{QRect(0, 0, 1024, 819), QRect(0, 0, 1024, 819), 1.25};
    // One pixel further left, 773 gives 966 device pixels, and 966 + 313 = 1279 stays within 1280.
    QTest::newRow("the default corner at a scale of 1.25, whole on the screen")
        << 96.0 << scaled << QList<ScreenArea>{scaled} << none << none
        << ClockPlace{0, 11595, QPoint(773, 0), true, QPoint(773, 0)};
    // The window covers x from -249 to 0 and y from -199 to 0, so it meets the screen in the pixel
    // at 0, 0.
    QTest::newRow("one pixel on the screen")
        << 96.0 << screen << one << twips(-2985) << twips(-3735)
        << ClockPlace{-2985, -3735, QPoint(-249, -199), true, QPoint(-249, -199)};
    QTest::newRow("just off the left edge: shown at the edge")
        << 96.0 << screen << one << twips(0) << twips(-3750)
        << ClockPlace{0, -3750, QPoint(-250, 0), false, QPoint(0, 0)};
    QTest::newRow("off every screen, far right and above: shown in the top right corner")
        << 96.0 << screen << one << twips(-435) << twips(300000)
        << ClockPlace{-435, 300000, QPoint(20000, -29), false, QPoint(774, 0)};
    QTest::newRow("below the lowered resolution: shown in the bottom right corner")
        << 96.0 << screen << one << twips(12000) << twips(16500)
        << ClockPlace{12000, 16500, QPoint(1100, 800), false, QPoint(774, 568)};
    QTest::newRow("on the second screen")
        << 96.0 << screen << two << twips(3000) << twips(-15000)
        << ClockPlace{3000, -15000, QPoint(-1000, 200), true, QPoint(-1000, 200)};
    // The window ends at x -751 and y -1. It is 101 pixels above the second screen, but 751 to the
    // left of the primary one and 1 above it.
    QTest::newRow("in the gap above the second screen: shown on it, the nearer")
        << 96.0 << screen << two << twips(-3000) << twips(-15000)
        << ClockPlace{-3000, -15000, QPoint(-1000, -200), false, QPoint(-1000, 100)};
    // The available area ends at 100 + 984 = 1084, and 1084 - 200 = 884.
    QTest::newRow("left of the second screen, low: shown above its panel")
        << 96.0 << screen << two << twips(18000) << twips(-30000)
        << ClockPlace{18000, -30000, QPoint(-2000, 1200), false, QPoint(-1280, 884)};
    // The default still comes from the primary screen, but with an empty list the position stays
    // unseen and is not moved.
    QTest::newRow("no screen at all") << 96.0 << screen << QList<ScreenArea>() << none << none
                                      << ClockPlace{0, 11610, QPoint(774, 0), false, QPoint(774, 0)};
}

void ClockPlacementTest::shouldPlaceTheClock()
{
    QFETCH(qreal, dpi);
    QFETCH(ScreenArea, primary);
    QFETCH(QList<ScreenArea>, screens);
    QFETCH(std::optional<float>, top);
    QFETCH(std::optional<float>, left);
    QFETCH(ClockPlace, place);

    const ClockPlace placed = ClockPlacement(QSize(250, 200), dpi, primary, screens).place(top, left);
    QCOMPARE(placed.top, place.top);
    QCOMPARE(placed.left, place.left);
    QCOMPARE(placed.position, place.position);
    QCOMPARE(placed.canBeSeen, place.canBeSeen);
    QCOMPARE(placed.visiblePosition, place.visiblePosition);
}

QTEST_GUILESS_MAIN(ClockPlacementTest)
#include "clockplacementtest.moc"
