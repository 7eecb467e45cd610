#pragma once

#include <QPointer>
#include <QWidget>

// Where the focus goes back to when a pressed button that waits disabled comes back: to the button, also
// where Return in its box pressed it, unless the user has moved the focus on since.
class FocusWhileWaiting
{
public:
    // Before the button is disabled: it, and the control that has the focus then (null for none).
    void pressed(QWidget *button, QWidget *focus);
    // After the button is disabled: the control that its focus went to (null for none).
    void disabled(QWidget *standIn);
    // Once the wait has ended and the button is enabled, with the control that has the focus now: gives
    // the focus back to the button where it is still there to take it, and forgets the press.
    void ended(QWidget *focusNow);

private:
    QPointer<QWidget> m_button;
    QPointer<QWidget> m_before;
    QPointer<QWidget> m_standIn;
};
