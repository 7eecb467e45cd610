#pragma once

#include <QObject>
#include <functional>
#include <optional>

class WallClockTimer;

// Tells when the second of the wall clock turns, once a second and as it turns: it sleeps until the
// start of the next second (WallClockTimer) and then reads the clock (any function giving the
// milliseconds since 1970 UTC). When the system clock is set it reads the clock at once and sleeps
// until the next second of the new time.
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

    const Clock m_clock;
    WallClockTimer *const m_timer;
    std::optional<qint64> m_second;
};
