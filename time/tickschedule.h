#pragma once

#include <QtGlobal>
#include <ctime>

// When the clock wakes: once a second, as the wall clock's second turns, so that the shown second
// turns with it and nothing runs in between.
namespace TickSchedule {

// The start of the wall clock's next second after now (a normalised timespec, also before 1970).
timespec nextSecond(const timespec &now);

// Milliseconds from this moment until the next second starts, never 0: for a timer counted in
// milliseconds, which must not wake again within the second it woke in.
int msecsToNextSecond(qint64 msecsSinceEpoch);

// The whole second since 1970 that this moment falls in; the shown time changes only when it does.
qint64 secondOf(qint64 msecsSinceEpoch);

} // namespace TickSchedule
