#include "wallclocktimer.h"

#include "base/logging.h"
#include "time/schedulerslice.h"
#include "time/tickschedule.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

WallClockTimer::WallClockTimer(QObject *parent)
    : QObject(parent)
{
    m_fallback.setSingleShot(true);
    m_fallback.setTimerType(Qt::PreciseTimer);
    connect(&m_fallback, &QTimer::timeout, this, &WallClockTimer::woke);
    const QString shortTurns = SchedulerSlice::askForThisThread(wakingSlice);
    if (!shortTurns.isEmpty())
        qCInfo(lcPlatform,
               "%s: on a busy processor the second may show as late as the running thread's turn ends.",
               qPrintable(shortTurns));
    // The kernel arms a timerfd's timer with no slack: it wakes as late with a thread's timer slack of
    // 1 ns as of 5 ms. So the slack, which governs every other timeout of the thread too, stays as it is.
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        stopWatching("No timerfd");
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WallClockTimer::read);
}

WallClockTimer::~WallClockTimer()
{
    if (m_fd >= 0)
        close(m_fd);
}

void WallClockTimer::wakeAtNextSecond()
{
    if (m_fd >= 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // The kernel cancels this timer, and so wakes its reader, whenever the wall clock is set.
        const itimerspec timer{{0, 0}, TickSchedule::nextSecond(now)};
        if (timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &timer, nullptr) == 0)
            return;
        stopWatching("The timerfd cannot wait for the wall clock");
    }
    m_fallback.start(TickSchedule::msecsToNextSecond(QDateTime::currentMSecsSinceEpoch()));
}

void WallClockTimer::read()
{
    std::uint64_t expirations = 0;
    if (::read(m_fd, &expirations, sizeof expirations) == sizeof expirations)
        Q_EMIT woke();
    else if (errno == ECANCELED)
        Q_EMIT clockSet();
}

void WallClockTimer::stopWatching(const char *why)
{
    qCInfo(lcPlatform,
           "%s (%s): the seconds are timed in milliseconds, and a set system clock shows at the next "
           "second, not at once.",
           why, strerror(errno));
    delete std::exchange(m_notifier, nullptr);
    if (m_fd >= 0)
        close(std::exchange(m_fd, -1));
}
