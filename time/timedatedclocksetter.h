#pragma once

#include "time/clocksetter.h"
#include "time/systembus.h"

// The system's time service, systemd-timedated, on the system bus.
class TimedatedClockSetter final : public ClockSetter
{
public:
    void moveSystemClock(std::chrono::milliseconds difference, QObject *context,
                         std::function<void(const QString &news, bool ended)> tell) override;
    void readAutomaticTimeSync(QObject *context, std::function<void(bool on)> done) override;
    void
    turnOffTimeSyncAndMoveSystemClock(std::function<std::chrono::milliseconds()> difference, QObject *context,
                                      std::function<void(const QString &news, bool ended)> tell) override;

private:
    // Connected again at the next request once the bus has gone (restarted, as on an upgrade).
    SystemBus m_systemBus;
};
