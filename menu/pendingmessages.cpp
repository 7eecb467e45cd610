#include "pendingmessages.h"

#include "heldkey.h"
#include "platform/services.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

using namespace std::chrono_literals;

PendingMessages::PendingMessages(Services &services, QWidget &window)
    : QObject(&window),
      m_services(services),
      m_window(window)
{
    m_keyRepeatGrace.setSingleShot(true);
    m_keyRepeatGrace.setInterval(100ms);
    m_retry.setSingleShot(true);
    m_retry.setInterval(20ms);
    connect(&m_retry, &QTimer::timeout, this, &PendingMessages::showWhenLetGo);
    // Keys go to the window's focused control, so the window alone would not see them.
    QCoreApplication::instance()->installEventFilter(this);
}

void PendingMessages::tell(const QString &text)
{
    if (!m_waiting.contains(text))
        m_waiting.append(text);
    m_retry.start(0ms);
}

bool PendingMessages::inputHeld() const
{
    return QGuiApplication::mouseButtons() != Qt::NoButton || !m_heldKeys.isEmpty() ||
           m_keyRepeatGrace.isActive();
}

void PendingMessages::showWhenLetGo()
{
    // The box open now shows the rest after it has closed.
    if (m_showing)
        return;
    if (inputHeld()) {
        m_retry.start();
        return;
    }
    m_showing = true;
    while (!m_waiting.isEmpty())
        m_services.showMessage(&m_window, m_waiting.takeFirst());
    m_showing = false;
}

bool PendingMessages::eventFilter(QObject *watched, QEvent *event)
{
    const auto ours = [this, watched] {
        return watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == &m_window;
    };
    switch (event->type()) {
    case QEvent::KeyPress:
        if (ours() && !static_cast<QKeyEvent *>(event)->isAutoRepeat())
            m_heldKeys.insert(heldKey(*static_cast<QKeyEvent *>(event)));
        break;
    case QEvent::KeyRelease:
        if (ours() && !static_cast<QKeyEvent *>(event)->isAutoRepeat()) {
            m_heldKeys.remove(heldKey(*static_cast<QKeyEvent *>(event)));
            m_keyRepeatGrace.start();
        }
        break;
    case QEvent::WindowDeactivate:
        // A key let go in another window is never seen here.
        if (watched == &m_window)
            m_heldKeys.clear();
        break;
    default:
        break;
    }
    return false;
}
