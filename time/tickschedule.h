#pragma once

#include <QtGlobal>

// When the clock's timer ticks. The seconds on the screen should turn when the wall clock's do, so the
// ticks fall just after each tenth of a second of the wall clock; a tick that comes late or early (the
// timer's clock drifts against the wall clock, a busy moment delays a tick, the system clock is set)
// starts them afresh on the tenths.
namespace TickSchedule {

// Milliseconds between two ticks.
constexpr int interval = 100;

// Milliseconds into the current tenth of a second of the wall clock, also before 1970.
int phase(qint64 msecsSinceEpoch);

// Whether a tick at this moment has drifted off the tenths, so the ticks must start afresh.
bool isOffBeat(qint64 msecsSinceEpoch);

// How long from this moment until the next tenth of a second, where the ticks start afresh.
int msecsToNextBeat(qint64 msecsSinceEpoch);

// The whole second since 1970 that this moment falls in; the shown time changes only when it does.
qint64 secondOf(qint64 msecsSinceEpoch);

} // namespace TickSchedule
