#pragma once

#include "time/clock.h"

// A clock that stands where the test sets it.
class FakeClock final : public Clock
{
public:
    QDateTime currentDateTime() const override { return now; }

    QDateTime now{QDate(2026, 12, 22), QTime(14, 5, 9)};
};
