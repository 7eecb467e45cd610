#pragma once

#include <QDateTime>

// The time of day as the windows read it; tests set it.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime currentDateTime() const = 0;
    // The same instant in milliseconds since 1970 UTC. It needs no time zone, which makes it much
    // cheaper for a caller that only looks whether the time has moved on.
    virtual qint64 currentMSecsSinceEpoch() const { return currentDateTime().toMSecsSinceEpoch(); }
    // Today's date in the local zone. The system's clock reads it without looking at the zone's file.
    virtual QDate currentDate() const { return currentDateTime().date(); }
};
