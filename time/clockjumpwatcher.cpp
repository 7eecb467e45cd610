#include "clockjumpwatcher.h"

#include "base/logging.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

ClockJumpWatcher::ClockJumpWatcher(QObject *parent, std::optional<std::chrono::milliseconds> expiry)
    : QObject(parent),
      m_expiry(expiry)
{
    m_fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0) {
        qCInfo(lcPlatform,
               "No timerfd (%s): when the system clock is set, the ticks find the tenths again at the next "
               "tick, not at once.",
               strerror(errno));
        return;
    }
    if (!arm()) {
        qCInfo(lcPlatform,
               "The timerfd cannot watch the wall clock (%s): when the system clock is set, the ticks "
               "find the tenths again at the next tick, not at once.",
               strerror(errno));
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ClockJumpWatcher::readJump);
}

ClockJumpWatcher::~ClockJumpWatcher()
{
    if (m_fd >= 0)
        close(m_fd);
}

// A timer on the wall clock that the kernel cancels, and so wakes its reader, whenever the wall clock
// is set. Without an expiry it is set to the end of time.
bool ClockJumpWatcher::arm()
{
    itimerspec timer{};
    if (m_expiry) {
        if (clock_gettime(CLOCK_REALTIME, &timer.it_value) != 0)
            return false;
        const auto nanoseconds = std::chrono::nanoseconds(timer.it_value.tv_nsec) + *m_expiry;
        const auto seconds = std::chrono::floor<std::chrono::seconds>(nanoseconds);
        timer.it_value.tv_sec += seconds.count();
        timer.it_value.tv_nsec = (nanoseconds - seconds).count();
    } else {
        timer.it_value.tv_sec = std::numeric_limits<time_t>::max();
    }
    return timerfd_settime(m_fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &timer, nullptr) == 0;
}

void ClockJumpWatcher::readJump()
{
    std::uint64_t expirations = 0;
    if (read(m_fd, &expirations, sizeof expirations) < 0 && errno == EAGAIN)
        return;
    // Anything else than a wait means the clock may have moved: a cancellation, or the timer
    // expiring, which without an expiry only a clock set beyond the end of time could do.
    if (!arm()) {
        qCInfo(lcPlatform,
               "The timerfd cannot watch the wall clock again (%s): when the system clock is set, "
               "the ticks find the tenths again at the next tick, not at once.",
               strerror(errno));
        delete std::exchange(m_notifier, nullptr);
        close(std::exchange(m_fd, -1));
    }
    Q_EMIT clockJumped();
}
