#include "tickschedule.h"

namespace {

// A tick later than this after its tenth of a second is off the beat.
constexpr int latestTick = 3;

} // namespace

int TickSchedule::phase(qint64 msecsSinceEpoch)
{
    const qint64 phase = msecsSinceEpoch % interval;
    return static_cast<int>(phase < 0 ? phase + interval : phase);
}

bool TickSchedule::isOffBeat(qint64 msecsSinceEpoch)
{
    return phase(msecsSinceEpoch) > latestTick;
}

int TickSchedule::msecsToNextBeat(qint64 msecsSinceEpoch)
{
    return interval - phase(msecsSinceEpoch);
}

qint64 TickSchedule::secondOf(qint64 msecsSinceEpoch)
{
    return msecsSinceEpoch / 1000 - (msecsSinceEpoch % 1000 < 0 ? 1 : 0);
}
