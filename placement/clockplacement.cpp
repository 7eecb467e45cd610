/*
 * Turns a position in twips into pixels and finds where the window can show. place() fills an
 * absent coordinate from the corner of the primary screen, converts both, and tests the result
 * against the list of screens. If none meets the window, only visiblePosition moves, to the
 * nearest screen. The default corner and the moved position both pass through inside(), which fits
 * each axis by itself.
 */
#include "clockplacement.h"

#include "base/twips.h"

#include <algorithm>
#include <cmath>

namespace {

// Qt rounds a window's position and its size each to whole device pixels, so at a fractional scale a
// window that ends at an area's edge in device-independent pixels can end a device pixel past it.
bool endsWithin(int start, int length, int areaStart, int areaLength, qreal ratio)
{
    // The roundings stay separate: 967.5 + 312.5 is 1280, but 968 + 313 is 1281.
    return qRound((start - areaStart) * ratio) + qRound(length * ratio) <= qRound(areaLength * ratio);
}

int fit(int wanted, int length, int areaStart, int areaLength, qreal ratio)
{
    // The area's start wins, so a window longer than the area keeps its left or top edge inside.
    int start = std::max(areaStart, std::min(wanted, areaStart + areaLength - length));
    while (start > areaStart && !endsWithin(start, length, areaStart, areaLength, ratio))
        --start;
    return start;
}

// How far apart two rectangles are, squared; 0 where they meet.
qint64 distanceSquared(const QRect &a, const QRect &b)
{
    // right() is the last pixel inside, so rectangles side by side are 1 apart, not 0.
    const qint64 dx = std::max({0, b.left() - a.right(), a.left() - b.right()});
    const qint64 dy = std::max({0, b.top() - a.bottom(), a.top() - b.bottom()});
    return dx * dx + dy * dy;
}

} // namespace

ClockPlacement::ClockPlacement(const QSize &windowSize, qreal logicalDpi, const ScreenArea &primary,
                               const QList<ScreenArea> &screens)
    : m_windowSize(windowSize),
      m_logicalDpi(logicalDpi),
      m_primary(primary),
      m_screens(screens)
{}

QPoint ClockPlacement::inside(const ScreenArea &screen, QPoint wanted) const
{
    const QRect &area = screen.available;
    return QPoint(fit(wanted.x(), m_windowSize.width(), area.left(), area.width(), screen.devicePixelRatio),
                  fit(wanted.y(), m_windowSize.height(), area.top(), area.height(), screen.devicePixelRatio));
}

ClockPlace ClockPlacement::place(std::optional<float> top, std::optional<float> left) const
{
    const QPoint corner = inside(
        m_primary, QPoint(m_primary.available.right() + 1 - m_windowSize.width(), m_primary.available.top()));
    ClockPlace place;
    place.top = top.value_or(float(Twips::fromPixels(corner.y(), m_logicalDpi)));
    place.left = left.value_or(float(Twips::fromPixels(corner.x(), m_logicalDpi)));
    // Converted back from twips, so that stored and default coordinates take the same path.
    place.position =
        QPoint(Twips::toPixels(place.left, m_logicalDpi), Twips::toPixels(place.top, m_logicalDpi));
    const QRect placed(place.position, m_windowSize);
    // Tests the whole geometry, so a window behind a panel counts as seen.
    place.canBeSeen = std::any_of(m_screens.cbegin(), m_screens.cend(), [&placed](const ScreenArea &screen) {
        return screen.geometry.intersects(placed);
    });
    place.visiblePosition = place.position;
    // Without screens, min_element would return the end, which must not be dereferenced.
    if (!place.canBeSeen && !m_screens.isEmpty()) {
        const auto nearest = std::min_element(
            m_screens.cbegin(), m_screens.cend(), [&placed](const ScreenArea &a, const ScreenArea &b) {
                return distanceSquared(placed, a.geometry) < distanceSquared(placed, b.geometry);
            });
        place.visiblePosition = inside(*nearest, place.position);
    }
    return place;
}
