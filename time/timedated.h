#pragma once

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QDBusError;
class QDBusMessage;
class QObject;

// The system's time service, systemd-timedated (org.freedesktop.timedate1), reached over a D-Bus
// connection: the system bus in the program, a private bus in tests.
class Timedated
{
public:
    // Long, because the service may first ask the user for a password.
    static constexpr std::chrono::milliseconds defaultPatience = std::chrono::minutes(2);

    using Tell = std::function<void(const QString &news)>;

    explicit Timedated(const QDBusConnection &bus, std::chrono::milliseconds patience = defaultPatience);

    // Asks the service to move the clock by difference from its own clock at the moment it acts, after
    // any authorisation, and returns at once. The answer is awaited however long it takes: tell runs on
    // this thread with an empty text when the clock was moved, else refusalText() of the answer; if no
    // answer has come within the patience, once before that with notAnsweredText(), and then with
    // lateSuccessText() where the clock was moved. tell does not run once context (never null) is
    // destroyed.
    void moveClock(std::chrono::milliseconds difference, QObject *context, Tell tell) const;

    // Reads whether the service keeps the clock to the network's time and can stop doing so (its NTP
    // and CanNTP properties): done gets true only where both read true, false where either is false or
    // cannot be read. done does not run once context is destroyed.
    void readAutomaticSync(QObject *context, std::function<void(bool on)> done) const;

    // Asks the service to turn automatic synchronisation off, which it must before it sets the clock,
    // awaits that however long it takes, then moves the clock by what difference() gives at that moment,
    // as moveClock() does. tell gets refusalText() where synchronisation stays on, notAnsweredText() as
    // moveClock() does, and at the end syncTurnedOffText(), after the refusal where the clock stays as it
    // was.
    void turnOffSyncAndMoveClock(std::function<std::chrono::milliseconds()> difference, QObject *context,
                                 Tell tell) const;

    // For the user: that the system did not change the clock, and why.
    static QString refusalText(const QDBusError &error);
    // For the user: that the system has not answered yet and may still change the clock.
    static QString notAnsweredText();
    // For the user, after notAnsweredText(): that the system has changed the clock after all.
    static QString lateSuccessText();
    // For the user: that automatic synchronisation is off now, and how to turn it on again.
    static QString syncTurnedOffText();

private:
    // Sends call and awaits its answer without a time-out; answered gets the error, if any, and whether
    // the user was told that the answer is late.
    void await(QDBusMessage call, QObject *context, const Tell &tell,
               std::function<void(const std::optional<QDBusError> &error, bool late)> answered) const;

    QDBusConnection m_bus;
    std::chrono::milliseconds m_patience;
};
