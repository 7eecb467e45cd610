/*
 * Runs ClockPlacement::place() for a window of 250 by 200 pixels against a table of stored
 * positions, resolutions and screens. The data method fills the table, and the test method, run
 * once for each row, builds a placement from the row's columns and compares the twips, the pixel
 * position and the visibility flag. Screens are plain rectangles here, so no real display takes
 * part.
 */
#include "desktop/clockplacement.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<float>)
Q_DECLARE_METATYPE(ClockPlace)

class ClockPlacementTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldPlaceTheClock_data();
    void shouldPlaceTheClock();
};

void ClockPlacementTest::shouldPlaceTheClock_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QRect>("primaryAvailable");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<std::optional<float>>("top");
    QTest::addColumn<std::optional<float>>("left");
    QTest::addColumn<ClockPlace>("place");
    // A column accepts only its declared type, so a number must be wrapped as an optional float
    // before it is streamed into a row.
    const auto twips = [](float value) {
        return std::optional<float>(value);
    };
    const std::optional<float> none;
    const QRect screen(0, 0, 1024, 768);
    // A panel of 30 pixels along the top of the screen.
    const QRect belowPanel(0, 30, 1024, 738);
    const QList<QRect> one{screen};
    // A second screen to the left of the primary one, a little lower.
    const QList<QRect> two{screen, QRect(-1280, 100, 1280, 1024)};

    // At 96 dots per inch a pixel is 15 twips: the corner at 1024 - 250 = 774 and 30 pixels gives
    // 11610 and 450.
    QTest::newRow("no stored position: the top right corner")
        << 96.0 << belowPanel << one << none << none << ClockPlace{450, 11610, QPoint(774, 30), true};
    QTest::newRow("stored top and left") << 96.0 << belowPanel << one << twips(1500) << twips(3000)
                                         << ClockPlace{1500, 3000, QPoint(200, 100), true};
    QTest::newRow("only a top: the default left") << 96.0 << belowPanel << one << twips(1500) << none
                                                  << ClockPlace{1500, 11610, QPoint(774, 100), true};
    // 1507 / 15 = 100.47 and 3008 / 15 = 200.53 go to the nearest pixel, 100 and 201, while the
    // twips come back unrounded.
    QTest::newRow("a fraction of a pixel") << 96.0 << screen << one << twips(1507) << twips(3008)
                                           << ClockPlace{1507, 3008, QPoint(201, 100), true};
    QTest::newRow("twice the dots per inch")
        << 192.0 << QRect(0, 0, 2048, 1536) << QList<QRect>{{0, 0, 2048, 1536}} << twips(1500) << twips(3000)
        << ClockPlace{1500, 3000, QPoint(400, 200), true};
    // A pixel is 7.5 twips here: 2048 - 250 = 1798 pixels give 13485.
    QTest::newRow("the default at twice the dots per inch")
        << 192.0 << QRect(0, 0, 2048, 1536) << QList<QRect>{{0, 0, 2048, 1536}} << none << none
        << ClockPlace{0, 13485, QPoint(1798, 0), true};
    // From -249 and -199 the window's last column and row are both 0, so it shares just pixel (0,
    // 0) with the screen; in the next row, one pixel further left, it ends at column -1 and shares
    // none.
    QTest::newRow("one pixel on the screen") << 96.0 << screen << one << twips(-2985) << twips(-3735)
                                             << ClockPlace{-2985, -3735, QPoint(-249, -199), true};
    QTest::newRow("just off the left edge")
        << 96.0 << screen << one << twips(0) << twips(-3750) << ClockPlace{0, -3750, QPoint(-250, 0), false};
    QTest::newRow("off every screen") << 96.0 << screen << one << twips(-435) << twips(300000)
                                      << ClockPlace{-435, 300000, QPoint(20000, -29), false};
    QTest::newRow("on the second screen") << 96.0 << screen << two << twips(3000) << twips(-15000)
                                          << ClockPlace{3000, -15000, QPoint(-1000, 200), true};
    QTest::newRow("in the gap above the second screen")
        << 96.0 << screen << two << twips(-3000) << twips(-15000)
        << ClockPlace{-3000, -15000, QPoint(-1000, -200), false};
    // Nothing can be intersected, yet the default position is still worked out from the available
    // area.
    QTest::newRow("no screen at all")
        << 96.0 << screen << QList<QRect>() << none << none << ClockPlace{0, 11610, QPoint(774, 0), false};
}

void ClockPlacementTest::shouldPlaceTheClock()
{
    QFETCH(qreal, dpi);
    QFETCH(QRect, primaryAvailable);
    QFETCH(QList<QRect>, screens);
    QFETCH(std::optional<float>, top);
    QFETCH(std::optional<float>, left);
    QFETCH(ClockPlace, place);

    const ClockPlace placed =
        ClockPlacement(QSize(250, 200), dpi, primaryAvailable, screens).place(top, left);
    QCOMPARE(placed.top, place.top);
    QCOMPARE(placed.left, place.left);
    QCOMPARE(placed.position, place.position);
    QCOMPARE(placed.canBeSeen, place.canBeSeen);
}

QTEST_GUILESS_MAIN(ClockPlacementTest)
#include "clockplacementtest.moc"
