#include "messagesafterinput.h"

#include "menu/heldkeys.h"
#include "widgets/messageboxes.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

using namespace std::chrono_literals;

MessagesAfterInput::MessagesAfterInput(MessageBoxes &boxes, QWidget &mainWindow)
    : QObject(&mainWindow),
      m_boxes(boxes),
      m_mainWindow(mainWindow),
      m_keys(new HeldKeys(this))
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(20ms);
    connect(&m_retry, &QTimer::timeout, this, &MessagesAfterInput::showWhenLetGo);
    // Keys go to the focused control of whichever window is active, so no one window would see them all.
    QCoreApplication::instance()->installEventFilter(this);
}

bool MessagesAfterInput::isWaiting(const QString &text) const
{
    return std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                       [&text](const Message &message) { return message.text == text; });
}

void MessagesAfterInput::tell(QWidget *window, const QString &text, const QString &details)
{
    if (m_shown == text || isWaiting(text))
        return;
    m_waiting.append({window, text, details, {}});
    if (!m_retry.isActive())
        m_retry.start();
}

void MessagesAfterInput::ask(QWidget *window, const QString &question, std::function<void(bool yes)> answered)
{
    if (m_shown == question || isWaiting(question))
        return;
    m_waiting.append({window, question, QString(), std::move(answered)});
    if (!m_retry.isActive())
        m_retry.start();
}

bool MessagesAfterInput::inputHeld()
{
    switch (m_keys->heldInput()) {
    case HeldKeys::Input::Button:
        return true;
    case HeldKeys::Input::Nothing:
        m_keysHeldSince.invalidate();
        return false;
    case HeldKeys::Input::Key:
        break;
    }
    if (!m_keysHeldSince.isValid())
        m_keysHeldSince.start();
    return !m_keysHeldSince.hasExpired(longestKeyHold.count());
}

void MessagesAfterInput::showWhenLetGo()
{
    // The box open now shows the next one after it has closed.
    if (m_shown || m_waiting.isEmpty())
        return;
    if (inputHeld()) {
        m_retry.start();
        return;
    }
    const Message message = m_waiting.takeFirst();
    const bool windowOpen = message.window && message.window->isVisible();
    if (message.answered && !windowOpen) {
        if (!m_waiting.isEmpty())
            m_retry.start();
        return;
    }
    QWidget *const window = windowOpen ? message.window.data() : &m_mainWindow;
    m_shown = message.text;
    m_keysHeldSince.invalidate();
    m_pressedInBox.clear();
    if (message.answered) {
        const bool yes = m_boxes.askQuestion(window, message.text);
        m_shown.reset();
        message.answered(yes);
    } else {
        m_boxes.showMessage(window, message.text, message.details);
        m_shown.reset();
    }
    if (!m_waiting.isEmpty())
        m_retry.start();
}

bool MessagesAfterInput::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A release counts wherever the focus is now, also in another window of the program.
        if (!watched->isWidgetType())
            break;
        const auto *key = static_cast<QKeyEvent *>(event);
        m_keys->take(*key);
        if (key->type() == QEvent::KeyRelease && !key->isAutoRepeat())
            m_releasedAt.insert(key->key(), key->timestamp());
        if (!m_shown)
            break;
        // On a busy machine Qt reads the release half of an auto-repeat before its press has come, and passes
        // both on as the user's own; the X server gives the two halves of a repeat one time.
        const bool repeat =
            key->isAutoRepeat() || (key->type() == QEvent::KeyPress && key->timestamp() != 0 &&
                                    m_releasedAt.value(key->key()) == key->timestamp());
        if (!repeat) {
            if (key->type() == QEvent::KeyPress)
                m_pressedInBox.insert(key->key());
            break;
        }
        // The repeat of a key that went down before the box did.
        return !m_pressedInBox.contains(key->key());
    }
    case QEvent::WindowActivate:
        // A key let go in another program is never seen here; one still held repeats within the grace.
        if (watched->isWidgetType() && !static_cast<QWidget *>(watched)->parentWidget())
            m_keys->forget();
        break;
    default:
        break;
    }
    return false;
}
