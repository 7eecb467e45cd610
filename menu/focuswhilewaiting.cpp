/*
 * Keeps the widgets of one press from pressed() through disabled() to ended(), which compares them
 * with the focus at that time. QPointer turns null when its widget is destroyed during the wait.
 */
#include "focuswhilewaiting.h"

#include <utility>

void FocusWhileWaiting::pressed(QWidget *button, QWidget *focus)
{
    m_button = button;
    m_before = focus;
    m_standIn = nullptr;
}

void FocusWhileWaiting::disabled(QWidget *standIn)
{
    m_standIn = standIn;
}

void FocusWhileWaiting::ended(QWidget *focusNow)
{
    const QPointer<QWidget> button = std::exchange(m_button, nullptr);
    const QPointer<QWidget> before = std::exchange(m_before, nullptr);
    const QPointer<QWidget> standIn = std::exchange(m_standIn, nullptr);
    // The members are already cleared here, so a second ended() finds no button and does nothing.
    if (button && (!focusNow || focusNow == standIn || focusNow == before))
        button->setFocus(Qt::OtherFocusReason);
}
