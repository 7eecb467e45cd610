#pragma once

#include <QList>
#include <QRect>
#include <QSize>

class QWidget;

// Places a window and its controls from a layout drawn in twips. The layouts were drawn for a smaller
// default font than most desktops have: where a text would be cut, the whole window grows in proportion,
// a twentieth at a time up to the largest scale allowed, until every text shows whole.
class TwipsLayout
{
public:
    // window is laid out windowTwips large, on a screen of the given logical DPI.
    TwipsLayout(QWidget &window, const QSize &windowTwips, qreal logicalDpi);

    // control goes at twips within the window (or within its parent control, in that one's twips).
    void add(QWidget *control, const QRect &twips);

    // Sizes the window and places every control; returns the scale it took, 1 where all fits as drawn.
    // A largestScale of 1 keeps the window at its size whatever its texts need.
    qreal apply(qreal largestScale);

    // Whether the control's text shows whole at its present size.
    static bool textFits(const QWidget *control);

private:
    void applyAt(qreal scale);
    bool everyTextFits() const;

    QWidget &m_window;
    QSize m_windowTwips;
    qreal m_logicalDpi;
    QList<std::pair<QWidget *, QRect>> m_controls;
};
