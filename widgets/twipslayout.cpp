/*
 * Places a window's controls from rectangles in twips and enlarges the whole design until the
 * texts fit. add() collects the controls, then apply() sets the geometry at one scale after
 * another and measures the texts in the controls as they then stand, so each round of measuring
 * needs the placing before it.
 */
#include "twipslayout.h"

#include "base/twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <algorithm>

namespace {

constexpr qreal scaleStep = 0.05;

// Each number is rounded to whole twips before the conversion, as QRect holds integers: a width of
// 1500 at a scale of 1.05 is 1575 twips, or 105 pixels at 96 DPI.
QRect scaled(const QRect &twips, qreal scale, qreal logicalDpi)
{
    return Twips::toPixels(QRect(qRound(twips.x() * scale), qRound(twips.y() * scale),
                                 qRound(twips.width() * scale), qRound(twips.height() * scale)),
                           logicalDpi);
}

} // namespace

// The window is held by reference and must outlive the layout.
TwipsLayout::TwipsLayout(QWidget &window, const QSize &windowTwips, qreal logicalDpi)
    : m_window(window),
      m_windowTwips(windowTwips),
      m_logicalDpi(logicalDpi)
{}

void TwipsLayout::add(QWidget *control, const QRect &twips)
{
    // The layout does not own the control, which must still exist whenever apply() runs. The
    // rectangle counts from the control's parent, as setGeometry() does.
    m_controls.append({control, twips});
}

// Tries 1.0, 1.05, 1.10 and so on, and returns the last scale applied, even if some text is still
// cut there. A limit between two steps is not reached: 1.12 ends at 1.10. The 1e-9 keeps rounding
// errors in the sum from losing the last step.
qreal TwipsLayout::apply(qreal largestScale)
{
    qreal scale = 1.0;
    applyAt(scale);
    // Where the window may not grow, its texts are not measured.
    while (scale + scaleStep <= largestScale + 1e-9 && !everyTextFits()) {
        scale += scaleStep;
        applyAt(scale);
    }
    return scale;
}

void TwipsLayout::applyAt(qreal scale)
{
    m_window.setFixedSize(scaled(QRect(QPoint(0, 0), m_windowTwips), scale, m_logicalDpi).size());
    for (const auto &[control, twips] : std::as_const(m_controls))
        control->setGeometry(scaled(twips, scale, m_logicalDpi));
}

bool TwipsLayout::everyTextFits() const
{
    // With no controls this is true, so an empty layout stays at its design size.
    return std::all_of(m_controls.cbegin(), m_controls.cend(),
                       [](const auto &control) { return textFits(control.first); });
}

// Judges the control at its present size, font and style, so the geometry has to be set first.
bool TwipsLayout::textFits(const QWidget *control)
{
    const QFontMetrics metrics = control->fontMetrics();
    const auto fitsIn = [&metrics](const QString &text, const QRect &room) {
        return metrics.horizontalAdvance(text) <= room.width() && metrics.height() <= room.height();
    };
    const QStyle *const style = control->style();
    if (const auto *label = qobject_cast<const QLabel *>(control)) {
        if (label->wordWrap())
            return label->heightForWidth(label->contentsRect().width()) <= label->contentsRect().height();
        return fitsIn(label->text(), label->contentsRect());
    }
    if (const auto *button = qobject_cast<const QPushButton *>(control)) {
        // Where the style draws the caption: inside the frame and the default button's mark.
        QStyleOptionButton option;
        option.initFrom(button);
        // Room for the mark is kept for an autoDefault button too, since it can become the default
        // one later.
        if (button->autoDefault() || button->isDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        return fitsIn(button->text(), style->subElementRect(QStyle::SE_PushButtonContents, &option, button));
    }
    if (const auto *box = qobject_cast<const QLineEdit *>(control)) {
        // Where the style puts the text: inside the frame, less the box's own text margins and the margin
        // that QLineEdit keeps around its text, 2 pixels across and 1 down.
        QStyleOptionFrame option;
        option.initFrom(box);
        option.lineWidth =
            box->hasFrame() ? style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
        const QRect contents = style->subElementRect(QStyle::SE_LineEditContents, &option, box)
                                   .marginsRemoved(box->textMargins())
                                   .adjusted(2, 1, -2, -1);
        return fitsIn(box->text(), contents);
    }
    if (const auto *frame = qobject_cast<const QGroupBox *>(control)) {
        // The style places the title inside the frame's margin, which it keeps on both sides.
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        // initFrom() fills in only what all widgets share, so the title and the parts to lay out
        // are set by hand.
        option.text = frame->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title =
            style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
        // QRect::right() is the last column inside, hence the + 1. In a frame of 100 pixels with
        // the title at 8, a title 60 wide needs 67 + 1 + 8 = 76 and fits; one 90 wide needs 106
        // and does not.
        return title.left() >= 0 && title.right() + 1 + title.left() <= frame->width();
    }
    // Other kinds of control count as fitting and never make the window grow.
    return true;
}
