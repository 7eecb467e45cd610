#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// Where the clock stands: its outer top-left corner in twips, as the options file keeps it, and in pixels
// on the desktop, with whether any screen shows it.
struct ClockPlace
{
    float top = 0;
    float left = 0;
    QPoint position;
    bool canBeSeen = false;

    friend bool operator==(const ClockPlace &, const ClockPlace &) = default;
};

// Places a window of a given size on the desktop from a position in twips. Needs no screen object: the
// logical DPI, the primary screen's available area and every screen's geometry are all it asks, so it
// can place the window afresh whenever they change.
class ClockPlacement
{
public:
    ClockPlacement(const QSize &windowSize, qreal logicalDpi, const QRect &primaryAvailable,
                   const QList<QRect> &screens);

    // A coordinate left absent puts the window at the top right corner of the primary screen's
    // available area, clear of the options window, which opens in the middle.
    [[nodiscard]] ClockPlace place(std::optional<float> top, std::optional<float> left) const;

private:
    QSize m_windowSize;
    qreal m_logicalDpi;
    QRect m_primaryAvailable;
    QList<QRect> m_screens;
};
