#pragma once

#include "fakeclock.h"
#include "time/clocksetter.h"

#include <QList>
#include <QString>

// A time service that records the times asked for, counted from clock, and answers as the test says.
class FakeClockSetter final : public ClockSetter
{
public:
    explicit FakeClockSetter(const FakeClock &clock)
        : m_clock(clock)
    {}

    void readAutomaticTimeSync(QObject *, std::function<void(bool)> done) override
    {
        done(automaticTimeSync);
    }
    void turnOffTimeSyncAndMoveSystemClock(std::function<std::chrono::milliseconds()> difference, QObject *,
                                           std::function<void(const QString &, bool)> tell) override
    {
        ++timeSyncTurnedOff;
        timesSet << m_clock.now.addMSecs(difference().count());
        if (answerLater)
            lateAnswer = std::move(tell);
        else
            tell(refusal.isEmpty() ? timeSyncOffNews : refusal, true);
    }
    void moveSystemClock(std::chrono::milliseconds difference, QObject *,
                         std::function<void(const QString &, bool)> tell) override
    {
        timesSet << m_clock.now.addMSecs(difference.count());
        if (answerLater)
            lateAnswer = std::move(tell);
        else
            tell(refusal, true);
    }

    // The times that the moves asked for would give, counted from the clock's now.
    QList<QDateTime> timesSet;
    // Whether the system keeps its clock to the network's time, how often it was asked to stop, and
    // what it tells once it has.
    bool automaticTimeSync = false;
    int timeSyncTurnedOff = 0;
    QString timeSyncOffNews = QStringLiteral("Automatic time synchronisation is off now.");
    // What the fake time service answers: empty to accept.
    QString refusal;
    // Whether the answer waits in lateAnswer until the test gives it, with whether it is the last news.
    bool answerLater = false;
    std::function<void(const QString &, bool)> lateAnswer;

private:
    const FakeClock &m_clock;
};
