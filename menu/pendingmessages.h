#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <optional>

class QWidget;
class Services;

// The message boxes of a window, shown one at a time and only once the user's input has ended. A modal
// box opened inside a press or a held key would take its release: a scroll bar would go on repeating, a
// held Return would close the box and press its button again. So a message waits until no mouse button
// is held and no key is held on the window or its boxes, and each box waits for the key or button that
// closed the one before to be let go. A message already waiting, or on the screen, is not added again.
class PendingMessages : public QObject
{
    Q_OBJECT

public:
    // heir outlives window and shows the messages still waiting when window goes.
    PendingMessages(Services &services, QWidget &window, QWidget &heir);
    ~PendingMessages() override;

    // Shows text on the window as soon as the user lets go, never from within this call.
    void tell(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isOurs(QObject *watched) const;
    bool inputHeld() const;
    void showWhenLetGo();

    Services &m_services;
    QWidget &m_window;
    QPointer<QWidget> m_heir;
    QStringList m_waiting;
    std::optional<QString> m_shown;
    QSet<quint32> m_heldKeys;
    // Under X11 Qt now and then takes the release half of a key's auto-repeat for the key's release; the
    // repeat's press follows within this time.
    QTimer m_keyRepeatGrace;
    QTimer m_retry;
};
