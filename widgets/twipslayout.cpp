#include "twipslayout.h"

#include "base/twips.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace {

constexpr qreal scaleStep = 0.05;

QRect scaled(const QRect &twips, qreal scale, qreal logicalDpi)
{
    return Twips::toPixels(QRect(qRound(twips.x() * scale), qRound(twips.y() * scale),
                                 qRound(twips.width() * scale), qRound(twips.height() * scale)),
                           logicalDpi);
}

} // namespace

TwipsLayout::TwipsLayout(QWidget &window, const QSize &windowTwips, qreal logicalDpi)
    : m_window(window),
      m_windowTwips(windowTwips),
      m_logicalDpi(logicalDpi)
{}

void TwipsLayout::add(QWidget *control, const QRect &twips)
{
    m_controls.append({control, twips});
}

qreal TwipsLayout::apply(qreal largestScale)
{
    qreal scale = 1.0;
    applyAt(scale);
    while (!everyTextFits() && scale + scaleStep <= largestScale + 1e-9) {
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
    return std::all_of(m_controls.cbegin(), m_controls.cend(),
                       [](const auto &control) { return textFits(control.first); });
}

bool TwipsLayout::textFits(const QWidget *control)
{
    const QFontMetrics metrics = control->fontMetrics();
    const QSize room = control->size();
    if (const auto *label = qobject_cast<const QLabel *>(control)) {
        if (label->wordWrap())
            return label->heightForWidth(room.width()) <= room.height();
        return metrics.horizontalAdvance(label->text()) <= room.width() && metrics.height() <= room.height();
    }
    if (const auto *button = qobject_cast<const QPushButton *>(control))
        return metrics.horizontalAdvance(button->text()) + 8 <= room.width() &&
               metrics.height() + 4 <= room.height();
    if (const auto *box = qobject_cast<const QLineEdit *>(control))
        return metrics.horizontalAdvance(box->text()) + 8 <= room.width() &&
               metrics.height() + 4 <= room.height();
    if (const auto *frame = qobject_cast<const QGroupBox *>(control))
        return metrics.horizontalAdvance(frame->title()) + 16 <= room.width();
    return true;
}
