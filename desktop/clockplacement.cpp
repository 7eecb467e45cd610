/*
 * Turns a stored top and left, in twips, into a pixel position, takes whichever is missing from
 * the top right corner of the primary available area, and tells whether the window would overlap
 * at least one screen.
 */
#include "clockplacement.h"

#include "base/twips.h"

#include <algorithm>

ClockPlacement::ClockPlacement(const QSize &windowSize, qreal logicalDpi, const QRect &primaryAvailable,
                               const QList<QRect> &screens)
    : m_windowSize(windowSize),
      m_logicalDpi(logicalDpi),
      m_primaryAvailable(primaryAvailable),
      m_screens(screens)
{}

ClockPlace ClockPlacement::place(std::optional<float> top, std::optional<float> left) const
{
    QRect corner(QPoint(0, 0), m_windowSize);
    // QRect's right edge is inclusive: in an area 1024 wide it is 1023, so a window 250 wide
    // starts at 774.
    corner.moveTopRight(m_primaryAvailable.topRight());
    ClockPlace place;
    place.top = top.value_or(float(Twips::fromPixels(corner.top(), m_logicalDpi)));
    place.left = left.value_or(float(Twips::fromPixels(corner.left(), m_logicalDpi)));
    place.position =
        QPoint(Twips::toPixels(place.left, m_logicalDpi), Twips::toPixels(place.top, m_logicalDpi));
    const QRect placed(place.position, m_windowSize);
    place.canBeSeen = std::any_of(m_screens.cbegin(), m_screens.cend(),
                                  [&placed](const QRect &screen) { return screen.intersects(placed); });
    return place;
}
