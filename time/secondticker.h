#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class ClockJumpWatcher;

// Tells when the second of the wall clock turns, once a second. It reads the clock (any function giving
// the milliseconds since 1970 UTC) at ticks placed by TickSchedule just after each tenth of a second, and
// starts them afresh on the tenths when a tick has drifted off them or the system clock is set
// (ClockJumpWatcher), so that the shown second turns when the wall clock's does.
class SecondTicker : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<qint64()>;

    SecondTicker(Clock clock, QObject *parent);

    // Reads the clock at once, which signals the present second, and ticks from then on.
    void start();

Q_SIGNALS:
    // The clock read msecsSinceEpoch, in a second that no signal named before.
    void secondTurned(qint64 msecsSinceEpoch);

private:
    void tick();
    void align();
    void startAligned();
    void clockJumped();

    const Clock m_clock;
    QTimer m_ticks;
    QTimer m_alignment;
    ClockJumpWatcher *const m_clockJumps;
    std::optional<qint64> m_second;
};
