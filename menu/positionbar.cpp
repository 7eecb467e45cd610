#include "positionbar.h"

#include "menu/heldkeys.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QWheelEvent>

PositionBar::PositionBar(Qt::Orientation orientation, QWidget *parent)
    : QScrollBar(orientation, parent),
      m_keys(new HeldKeys(this))
{
    setFocusPolicy(Qt::StrongFocus);
    // Qt inverts a scroll bar's keys for the wheel's sake, which on a horizontal bar makes the Right key
    // move the thumb left; wheelEvent() turns the wheel back.
    if (orientation == Qt::Horizontal)
        setInvertedControls(false);
    m_letGo.setSingleShot(true);
    connect(&m_letGo, &QTimer::timeout, this, &PositionBar::letGo);
    connect(m_keys, &HeldKeys::letGo, this, &PositionBar::endWhenLetGo);
}

void PositionBar::endInput()
{
    setRepeatAction(SliderNoAction);
    m_ended = true;
    endWhenLetGo();
}

void PositionBar::endWhenLetGo()
{
    if (m_ended && m_keys->heldInput() == HeldKeys::Input::Nothing)
        m_letGo.start(0);
}

void PositionBar::letGo()
{
    m_ended = false;
}

void PositionBar::focusOutEvent(QFocusEvent *event)
{
    // The release of a key held now goes to another control.
    m_keys->clear();
    QScrollBar::focusOutEvent(event);
    endWhenLetGo();
}

void PositionBar::keyPressEvent(QKeyEvent *event)
{
    m_keys->take(*event);
    m_letGo.stop();
    if (m_ended) {
        event->accept();
        return;
    }
    // Un-inverted, a horizontal bar would take PageDown to the left; on every scroll bar it goes towards
    // the end, right or down.
    const bool page = event->key() == Qt::Key_PageDown || event->key() == Qt::Key_PageUp;
    // The number pad's keys come with KeypadModifier.
    const bool unmodified = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (orientation() == Qt::Horizontal && page && unmodified) {
        triggerAction(event->key() == Qt::Key_PageDown ? SliderPageStepAdd : SliderPageStepSub);
        event->accept();
        return;
    }
    QScrollBar::keyPressEvent(event);
}

void PositionBar::keyReleaseEvent(QKeyEvent *event)
{
    // The input ends once the key and its repeats are over (HeldKeys::letGo).
    m_keys->take(*event);
    QScrollBar::keyReleaseEvent(event);
}

void PositionBar::mouseMoveEvent(QMouseEvent *event)
{
    // Moved back onto a pressed arrow, the bar would step and repeat again.
    if (m_ended)
        event->accept();
    else
        QScrollBar::mouseMoveEvent(event);
}

void PositionBar::mousePressEvent(QMouseEvent *event)
{
    m_letGo.stop();
    if (m_ended)
        event->accept();
    else
        QScrollBar::mousePressEvent(event);
}

void PositionBar::mouseReleaseEvent(QMouseEvent *event)
{
    // The release always reaches the bar, which would otherwise stay pressed.
    QScrollBar::mouseReleaseEvent(event);
    endWhenLetGo();
}

void PositionBar::paintEvent(QPaintEvent *event)
{
    QScrollBar::paintEvent(event);
    if (!hasFocus())
        return;
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void PositionBar::wheelEvent(QWheelEvent *event)
{
    if (m_ended) {
        event->accept();
        return;
    }
    if (orientation() == Qt::Vertical) {
        QScrollBar::wheelEvent(event);
        return;
    }
    // With the keys un-inverted the bar would read the wheel the wrong way round: down or a tilt to the
    // right moves the thumb right, as everywhere else.
    QWheelEvent turned(event->position(), event->globalPosition(), -event->pixelDelta(), -event->angleDelta(),
                       event->buttons(), event->modifiers(), event->phase(), event->inverted(),
                       event->source(), event->pointingDevice());
    QScrollBar::wheelEvent(&turned);
    event->setAccepted(turned.isAccepted());
}
