/*
 * Hands each clock request to a temporary Timedated with the default waiting times, which is gone
 * before the answer comes, so only the shared bus must outlive the request.
 */
#include "timedatedclocksetter.h"

#include "time/timedated.h"

#include <QString>

void TimedatedClockSetter::moveSystemClock(std::chrono::milliseconds difference, QObject *context,
                                           std::function<void(const QString &news, bool ended)> tell)
{
    Timedated(m_systemBus).moveClock(difference, context, std::move(tell));
}

void TimedatedClockSetter::readAutomaticTimeSync(QObject *context, std::function<void(bool on)> done)
{
    Timedated(m_systemBus).readAutomaticSync(context, std::move(done));
}

void TimedatedClockSetter::turnOffTimeSyncAndMoveSystemClock(
    std::function<std::chrono::milliseconds()> difference, QObject *context,
    std::function<void(const QString &news, bool ended)> tell)
{
    // Passed on uncalled, because the difference must be taken after synchronisation has stopped,
    // however long that took.
    Timedated(m_systemBus).turnOffSyncAndMoveClock(std::move(difference), context, std::move(tell));
}
