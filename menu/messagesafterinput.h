#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class HeldKeys;
class MessageBoxes;
class QWidget;

// The program's message boxes, shown one at a time and only once the user's input has ended. A modal box
// opened inside a press or a held key would take its release: a scroll bar would go on repeating, a held
// Return would close the box and press its button again. So a message waits until no mouse button and no
// key is held in any window of the program, and each box waits for the key or button that closed the one
// before to be let go. A key held for longer than a person holds one is stuck rather than held (a tool
// pressed it and never let it go) and no longer holds a message back; an open box ignores the repeats of
// a key that went down before it, so neither a stuck nor a held key closes it. A message already waiting,
// or on the screen, is not added again. It lives as long as the program's main window, so a message
// outlives the window that told it.
class MessagesAfterInput : public QObject
{
    Q_OBJECT

public:
    // How long a message waits at most for keys to be let go.
    static constexpr std::chrono::milliseconds longestKeyHold{3000};

    // mainWindow shows the messages whose own window has closed.
    MessagesAfterInput(MessageBoxes &boxes, QWidget &mainWindow);

    // Shows text, with details if any, on window (on the main window once window has closed) as soon as
    // the user lets go, never from within this call.
    void tell(QWidget *window, const QString &text, const QString &details = QString());

    // Asks question on window as tell() shows a message, and gives answered the user's answer, true for
    // yes, once the box has closed. A question whose window has closed before it could be asked is not
    // asked, and answered never runs.
    void ask(QWidget *window, const QString &question, std::function<void(bool yes)> answered);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Message
    {
        QPointer<QWidget> window;
        QString text;
        QString details;
        // Set for a question.
        std::function<void(bool yes)> answered;
    };

    bool isWaiting(const QString &text) const;
    bool inputHeld();
    void showWhenLetGo();

    MessageBoxes &m_boxes;
    QWidget &m_mainWindow;
    QList<Message> m_waiting;
    std::optional<QString> m_shown;
    HeldKeys *const m_keys;
    // Since when the first waiting message has waited for keys that are held.
    QElapsedTimer m_keysHeldSince;
    // The keys pressed anew while the box is open; the repeats of any other are not the box's.
    QSet<int> m_pressedInBox;
    // When each key was last let go, as the window system timed it.
    QHash<int, quint64> m_releasedAt;
    QTimer m_retry;
};
