/*
 * Reads the time through Qt but takes the date from LocalZone, whose conversion spares the tzset()
 * of Qt's own.
 */
#pragma once

#include "time/clock.h"
#include "time/localzone.h"

// The system's clock.
class SystemClock final : public Clock
{
public:
    QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
    qint64 currentMSecsSinceEpoch() const override { return QDateTime::currentMSecsSinceEpoch(); }
    QDate currentDate() const override { return LocalZone::dateOf(currentMSecsSinceEpoch()); }
};
