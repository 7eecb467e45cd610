/*
 * Keeps the set of keys that are down and reports, through letGo, when none is left. Releases and
 * forget() start a 100 ms timer, and the set is looked at only when it ends, so a press in between
 * cancels the report.
 */
#include "heldkeys.h"

#include <QGuiApplication>
#include <QKeyEvent>

using namespace std::chrono_literals;

HeldKeys::HeldKeys(QObject *parent)
    : QObject(parent)
{
    m_grace.setSingleShot(true);
    m_grace.setInterval(100ms);
    connect(&m_grace, &QTimer::timeout, this, &HeldKeys::graceEnded);
}

quint32 HeldKeys::keyOf(const QKeyEvent &event)
{
    // The top bit keeps Qt key values apart from scan codes.
    return event.nativeScanCode() ? event.nativeScanCode() : quint32(event.key()) | 0x80000000U;
}

void HeldKeys::take(const QKeyEvent &event)
{
    if (event.type() == QEvent::KeyPress)
        m_keys.insert(keyOf(event));
    else if (event.type() == QEvent::KeyRelease && !event.isAutoRepeat() && m_keys.remove(keyOf(event)))
        m_grace.start();
}

void HeldKeys::forget()
{
    m_keys.clear();
    m_grace.start();
}

void HeldKeys::clear()
{
    // Stopping the timer as well means no letGo follows, unlike after forget().
    m_keys.clear();
    m_grace.stop();
}

HeldKeys::Input HeldKeys::heldInput() const
{
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return Input::Button;
    return isHeld() ? Input::Key : Input::Nothing;
}

void HeldKeys::graceEnded()
{
    if (m_keys.isEmpty())
        Q_EMIT letGo();
}
