#include "secondticker.h"

#include "time/clockjumpwatcher.h"
#include "time/tickschedule.h"

using namespace Qt::StringLiterals;

SecondTicker::SecondTicker(Clock clock, QObject *parent)
    : QObject(parent),
      m_clock(std::move(clock)),
      m_clockJumps(new ClockJumpWatcher(this))
{
    m_ticks.setTimerType(Qt::PreciseTimer);
    m_ticks.setInterval(TickSchedule::interval);
    connect(&m_ticks, &QTimer::timeout, this, &SecondTicker::tick);
    m_alignment.setTimerType(Qt::PreciseTimer);
    m_alignment.setSingleShot(true);
    connect(&m_alignment, &QTimer::timeout, this, &SecondTicker::startAligned);
    m_clockJumps->setObjectName(u"clockJumps"_s);
    connect(m_clockJumps, &ClockJumpWatcher::clockJumped, this, &SecondTicker::clockJumped);
}

void SecondTicker::start()
{
    align();
    tick();
}

void SecondTicker::tick()
{
    // Nine ticks in ten change nothing: they cost a reading of the clock and no time zone.
    const qint64 now = m_clock();
    // The wall clock drifts against the timer's own clock, and a busy moment delays a tick.
    if (m_ticks.isActive() && TickSchedule::isOffBeat(now))
        align();
    const qint64 second = TickSchedule::secondOf(now);
    if (second == m_second)
        return;
    m_second = second;
    Q_EMIT secondTurned(now);
}

void SecondTicker::align()
{
    m_ticks.stop();
    m_alignment.start(TickSchedule::msecsToNextBeat(m_clock()));
}

void SecondTicker::startAligned()
{
    m_ticks.start();
    tick();
}

void SecondTicker::clockJumped()
{
    align();
    tick();
}
