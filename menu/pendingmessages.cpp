#include "pendingmessages.h"

#include "menu/heldkey.h"
#include "widgets/services.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>

using namespace std::chrono_literals;

PendingMessages::PendingMessages(Services &services, QWidget &window, QWidget &heir)
    : QObject(&window),
      m_services(services),
      m_window(window),
      m_heir(&heir)
{
    m_keyRepeatGrace.setSingleShot(true);
    m_keyRepeatGrace.setInterval(100ms);
    m_retry.setSingleShot(true);
    m_retry.setInterval(20ms);
    connect(&m_retry, &QTimer::timeout, this, &PendingMessages::showWhenLetGo);
    // Keys go to the focused control of whichever window is active, so the window alone would not see them.
    QCoreApplication::instance()->installEventFilter(this);
}

PendingMessages::~PendingMessages()
{
    if (m_waiting.isEmpty() || !m_heir)
        return;
    Services &services = m_services;
    QWidget *const heir = m_heir;
    QTimer::singleShot(0, heir, [&services, heir, waiting = m_waiting] {
        for (const QString &text : waiting)
            services.showMessage(heir, text);
    });
}

void PendingMessages::tell(const QString &text)
{
    if (m_shown == text || m_waiting.contains(text))
        return;
    m_waiting.append(text);
    if (!m_retry.isActive())
        m_retry.start();
}

bool PendingMessages::inputHeld() const
{
    return QGuiApplication::mouseButtons() != Qt::NoButton || !m_heldKeys.isEmpty() ||
           m_keyRepeatGrace.isActive();
}

void PendingMessages::showWhenLetGo()
{
    // The box open now shows the next one after it has closed.
    if (m_shown || m_waiting.isEmpty())
        return;
    // A closed window keeps its messages for its heir.
    if (inputHeld() || !m_window.isVisible()) {
        m_retry.start();
        return;
    }
    m_shown = m_waiting.takeFirst();
    m_services.showMessage(&m_window, *m_shown);
    m_shown.reset();
    if (!m_waiting.isEmpty())
        m_retry.start();
}

bool PendingMessages::isOurs(QObject *watched) const
{
    if (!watched->isWidgetType())
        return false;
    // The window itself, and the boxes that belong to it.
    for (const QWidget *window = static_cast<QWidget *>(watched)->window(); window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        if (window == &m_window)
            return true;
    }
    return false;
}

bool PendingMessages::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // A repeat counts too: its key went down in a box that has closed since.
        if (isOurs(watched))
            m_heldKeys.insert(heldKey(*static_cast<QKeyEvent *>(event)));
        break;
    case QEvent::KeyRelease:
        // Let go wherever the focus is now, also in another window of the program.
        if (!static_cast<QKeyEvent *>(event)->isAutoRepeat() &&
            m_heldKeys.remove(heldKey(*static_cast<QKeyEvent *>(event))))
            m_keyRepeatGrace.start();
        break;
    case QEvent::WindowActivate:
        // A key let go in another program is never seen here; one still held repeats within the grace.
        if (watched == &m_window) {
            m_heldKeys.clear();
            m_keyRepeatGrace.start();
        }
        break;
    default:
        break;
    }
    return false;
}
