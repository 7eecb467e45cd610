#include "secondticker.h"

#include "time/tickschedule.h"
#include "time/wallclocktimer.h"

using namespace Qt::StringLiterals;

SecondTicker::SecondTicker(Clock clock, QObject *parent)
    : QObject(parent),
      m_clock(std::move(clock)),
      m_timer(new WallClockTimer(this))
{
    m_timer->setObjectName(u"wallClock"_s);
    connect(m_timer, &WallClockTimer::woke, this, &SecondTicker::tick);
    connect(m_timer, &WallClockTimer::clockSet, this, &SecondTicker::tick);
}

void SecondTicker::start()
{
    tick();
}

void SecondTicker::tick()
{
    // Armed before the signal, whose handler takes time: the next second is never later for it.
    m_timer->wakeAtNextSecond();
    const qint64 now = m_clock();
    const qint64 second = TickSchedule::secondOf(now);
    if (second == m_second)
        return;
    m_second = second;
    Q_EMIT secondTurned(now);
}
