#pragma once

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <functional>

class QDBusError;
class QObject;

// The system's time service, systemd-timedated (org.freedesktop.timedate1), reached over a D-Bus
// connection: the system bus in the program, a private bus in tests.
class Timedated
{
public:
    // Long, because the service may first ask the user for a password.
    static constexpr std::chrono::milliseconds defaultPatience = std::chrono::minutes(2);

    explicit Timedated(const QDBusConnection &bus, std::chrono::milliseconds patience = defaultPatience);

    // Asks the service to move the clock by difference from its own clock at the moment it acts, after
    // any authorisation, and returns at once. The answer is awaited however long it takes: tell runs on
    // this thread with an empty text when the clock was moved, else refusalText() of the answer, and once
    // before that with notAnsweredText() if no answer has come within the patience. tell does not run
    // once context (never null) is destroyed.
    void moveClock(std::chrono::milliseconds difference, QObject *context,
                   std::function<void(const QString &news)> tell) const;

    // For the user: that the system did not change the clock, and why.
    static QString refusalText(const QDBusError &error);
    // For the user: that the system has not answered yet and may still change the clock.
    static QString notAnsweredText();

private:
    QDBusConnection m_bus;
    std::chrono::milliseconds m_patience;
};
