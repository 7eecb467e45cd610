#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>

class QDateTime;
class QDBusError;
class QObject;

// The system's time service, systemd-timedated (org.freedesktop.timedate1), reached over a D-Bus
// connection: the system bus in the program, a private bus in tests.
class Timedated
{
public:
    // Long, because the service may first ask the user for a password.
    static constexpr int defaultTimeoutMs = 120'000;

    explicit Timedated(const QDBusConnection &bus, int timeoutMs = defaultTimeoutMs);

    // Asks the service to set the clock to time, which may be in any time zone, and returns at once.
    // done runs later on this thread, with an empty text when the clock was set, else refusalText() of
    // the service's answer; it does not run once context (never null) is destroyed.
    void setTime(const QDateTime &time, QObject *context,
                 std::function<void(const QString &refusal)> done) const;

    // For the user: that the system did not change the clock, and why.
    static QString refusalText(const QDBusError &error);

private:
    QDBusConnection m_bus;
    int m_timeoutMs;
};
