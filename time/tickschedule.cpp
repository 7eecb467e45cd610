/*
 * Second arithmetic that rounds down, also before 1970, which keeps msecsToNextSecond() within 1
 * to 1000.
 */
#include "tickschedule.h"

timespec TickSchedule::nextSecond(const timespec &now)
{
    return timespec{now.tv_sec + 1, 0};
}

int TickSchedule::msecsToNextSecond(qint64 msecsSinceEpoch)
{
    return static_cast<int>(1000 - (msecsSinceEpoch - secondOf(msecsSinceEpoch) * 1000));
}

qint64 TickSchedule::secondOf(qint64 msecsSinceEpoch)
{
    // Division truncates toward zero, so -1 ms gives 0 and needs the 1 taken off; -1000 is already
    // -1.
    return msecsSinceEpoch / 1000 - (msecsSinceEpoch % 1000 < 0 ? 1 : 0);
}
