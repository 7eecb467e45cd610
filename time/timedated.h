#pragma once

#include <QDBusError>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QDBusMessage;
class QObject;
class SystemBus;

// The system's time service, systemd-timedated (org.freedesktop.timedate1), reached over a bus: the
// system bus in the program, a private bus in tests. The bus outlives every request's context.
class Timedated
{
public:
    // Long, because the service may first ask the user for a password.
    static constexpr std::chrono::milliseconds defaultPatience = std::chrono::minutes(2);
    // How long the service may take to stop synchronising once it has agreed to: timedated 252 answers
    // SetNTP as soon as it has queued the stop, and refuses SetTime until the stop has finished.
    static constexpr std::chrono::milliseconds defaultSyncSettling = std::chrono::seconds(30);

    // The news of a request, and whether it is its last.
    using Tell = std::function<void(const QString &news, bool ended)>;

    explicit Timedated(SystemBus &bus, std::chrono::milliseconds patience = defaultPatience,
                       std::chrono::milliseconds syncSettling = defaultSyncSettling);

    // Asks the service to move the clock by difference from its own clock at the moment it acts, after
    // any authorisation, and returns at once. The answer is awaited however long it takes: tell runs on
    // this thread, with ended true, with an empty text when the clock was moved, else refusalText() of
    // the answer, or unreachableText() where the bus could not be reached; if no answer has come within
    // the patience, once before that with notAnsweredText() and ended false, and then with
    // lateSuccessText() where the clock was moved. tell does not run once context (never null) is
    // destroyed.
    void moveClock(std::chrono::milliseconds difference, QObject *context, Tell tell) const;

    // Reads whether the service keeps the clock to the network's time and can stop doing so (its NTP
    // and CanNTP properties): done gets true only where both read true, false where either is false or
    // cannot be read. done does not run once context is destroyed.
    void readAutomaticSync(QObject *context, std::function<void(bool on)> done) const;

    // Asks the service to turn automatic synchronisation off, which it must before it sets the clock,
    // awaits that however long it takes, then moves the clock by what difference() gives at that moment,
    // as moveClock() does, again while the service says that it is still stopping synchronisation, for at
    // most the settling time. tell gets syncRefusalText() where synchronisation was not turned off,
    // notAnsweredText() as moveClock() does, and at the end syncTurnedOffText(), after the refusal where
    // the clock stays as it was.
    void turnOffSyncAndMoveClock(std::function<std::chrono::milliseconds()> difference, QObject *context,
                                 Tell tell) const;

    // For the user: that the system did not change the clock, and why, or that the bus went away before
    // the answer, so that the clock may have changed.
    static QString refusalText(const QDBusError &error);
    // For the user, of an answer to turning synchronisation off: the clock did not change, and what
    // became of synchronisation.
    static QString syncRefusalText(const QDBusError &error);
    // For the user: that the request never reached the time service, and why.
    static QString unreachableText(const QString &why);
    // For the user: that the system has not answered yet and may still change the clock.
    static QString notAnsweredText();
    // For the user, after notAnsweredText(): that the system has changed the clock after all.
    static QString lateSuccessText();
    // For the user: that automatic synchronisation is off now, and how to turn it on again.
    static QString syncTurnedOffText();

private:
    // What became of a call: the error, if any; whether it reached the bus at all; and whether the user
    // was told that the answer is late.
    struct Answer
    {
        std::optional<QDBusError> error;
        bool sent = true;
        bool late = false;
    };
    // Sends call on the bus's connection as it is then and awaits its answer without a time-out.
    void await(QDBusMessage call, QObject *context, const Tell &tell,
               std::function<void(const Answer &answer)> answered) const;
    // Moves the clock once synchronisation has been turned off, again until settled while the service
    // is still stopping it.
    void moveClockOnceSyncIsOff(std::function<std::chrono::milliseconds()> difference, QObject *context,
                                Tell tell, std::chrono::steady_clock::time_point settled) const;

    SystemBus *m_bus;
    std::chrono::milliseconds m_patience;
    std::chrono::milliseconds m_syncSettling;
};
