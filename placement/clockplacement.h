#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// Where the clock stands: its outer top-left corner in twips, as the options file keeps it, and in pixels
// on the desktop, with whether any screen shows it. visiblePosition is where the clock shows while the
// screens are not those it was placed on: the stored position where a screen shows it, else wholly inside
// the available area of the screen nearest to it, so that a monitor unplugged or a resolution lowered
// never leaves it out of reach.
struct ClockPlace
{
    float top = 0;
    float left = 0;
    QPoint position;
    bool canBeSeen = false;
    QPoint visiblePosition;

    friend bool operator==(const ClockPlace &, const ClockPlace &) = default;
};

// A screen as the placement sees it, in device-independent pixels: its whole area, the part of it that
// panels leave free, and how many device pixels make one of its pixels.
struct ScreenArea
{
    QRect geometry;
    QRect available;
    qreal devicePixelRatio = 1;
};

// Places a window of a given size on the desktop from a position in twips. Needs no screen object: the
// logical DPI, the primary screen and every screen are all it asks, so it can place the window afresh
// whenever they change.
class ClockPlacement
{
public:
    ClockPlacement(const QSize &windowSize, qreal logicalDpi, const ScreenArea &primary,
                   const QList<ScreenArea> &screens);

    // A coordinate left absent puts the window at the top right corner of the primary screen's
    // available area, clear of the options window, which opens in the middle.
    [[nodiscard]] ClockPlace place(std::optional<float> top, std::optional<float> left) const;

private:
    // The nearest position to wanted at which the whole window lies inside the screen's available area,
    // in device pixels too.
    QPoint inside(const ScreenArea &screen, QPoint wanted) const;

    QSize m_windowSize;
    qreal m_logicalDpi;
    ScreenArea m_primary;
    QList<ScreenArea> m_screens;
};
