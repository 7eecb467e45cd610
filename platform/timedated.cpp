/*
 * Sends a SetTime call to the time service over the connection it was given and turns the answer
 * into a text for the user. setTime() returns before the outcome is known; done receives it later,
 * from a pending call watcher or, without a connection, from a timer. On both ways an error passes
 * through refusalText(), and an empty text stands for success. The handlers capture done and not
 * the object, so they share no state with other calls.
 */
#include "timedated.h"

#include "messagetext.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Serves twice in the call below: as the bus name to reach and as the interface that holds
// SetTime.
const QString service = u"org.freedesktop.timedate1"_s;
const QString path = u"/org/freedesktop/timedate1"_s;

bool isOneOf(const QString &name, std::initializer_list<QString> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

Timedated::Timedated(const QDBusConnection &bus, int timeoutMs) : m_bus(bus), m_timeoutMs(timeoutMs)
{}

void Timedated::setTime(const QDateTime &time, QObject *context,
                        std::function<void(const QString &refusal)> done) const
{
    if (!m_bus.isConnected()) {
        // Qt would never finish a call on a connection that is not there.
        const QDBusError error(QDBusError::Disconnected, m_bus.lastError().isValid()
                                                             ? m_bus.lastError().message()
                                                             : u"Not connected to D-Bus server"_s);
        // Goes through the event loop so that done does not run inside setTime(), just as with a
        // real answer. The context argument drops the call if context is destroyed first.
        QTimer::singleShot(0, context, [done = std::move(done), error] { done(refusalText(error)); });
        return;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, u"SetTime"_s);
    // The call takes microseconds since 1970 in UTC, and toMSecsSinceEpoch() already allows for
    // the zone: 01:00:01 on 1 January 1970 at UTC+1 is 1000 ms, so 1'000'000 is sent. The types of
    // the three arguments form the D-Bus signature "xbb"; an int here would no longer match the
    // method.
    const qint64 usecUtc = time.toMSecsSinceEpoch() * 1000;
    const bool relative = false;
    const bool interactive = true;
    call << usecUtc << relative << interactive;
    // Lets the bus and polkit ask the user for a password instead of refusing at once.
    call.setInteractiveAuthorizationAllowed(true);

    // The watcher is the context's child, so a destroyed context takes the pending answer with it.
    auto *const watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher *answer) {
                         // The watcher is still emitting its signal, so it may only be deleted
                         // later; that also keeps the answer readable on the next line.
                         answer->deleteLater();
                         done(answer->isError() ? refusalText(answer->error()) : QString());
                     });
}

QString Timedated::refusalText(const QDBusError &error)
{
    const QString name = error.name();
    const QString said = error.message().isEmpty() ? name : error.message();
    if (name == u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled")
        return u"The system did not change the clock: automatic time synchronisation is on. Turn it off in "
               u"the system's date and time settings first."_s;
    if (isOneOf(name, {u"org.freedesktop.DBus.Error.AccessDenied"_s,
                       u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"_s}))
        return u"The system did not change the clock: the authorisation to set it was refused or cancelled."_s;
    if (isOneOf(name, {u"org.freedesktop.DBus.Error.NoReply"_s, u"org.freedesktop.DBus.Error.Timeout"_s,
                       u"org.freedesktop.DBus.Error.TimedOut"_s}))
        return u"The system did not change the clock: its time service did not answer in time."_s;
    // The dot that ends the prefix takes in the whole family of start failures, such as
    // Spawn.ServiceNotFound. Names that match no branch reach the last return, which quotes the
    // service's own words.
    if (isOneOf(name,
                {u"org.freedesktop.DBus.Error.ServiceUnknown"_s,
                 u"org.freedesktop.DBus.Error.NameHasNoOwner"_s, u"org.freedesktop.DBus.Error.Disconnected"_s,
                 u"org.freedesktop.DBus.Error.NoServer"_s}) ||
        name.startsWith(u"org.freedesktop.DBus.Error.Spawn."))
        return u"The system did not change the clock: its time service (systemd-timedated) is not "
               u"available %1."_s.arg(bracketed(said));
    return u"The system did not change the clock: its time service refused %1."_s.arg(bracketed(said));
}
