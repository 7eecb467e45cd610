#include "timedated.h"

#include "base/messagetext.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString service = u"org.freedesktop.timedate1"_s;
const QString path = u"/org/freedesktop/timedate1"_s;
// What QtDBus takes for a call without a time-out.
constexpr int noTimeout = std::numeric_limits<int>::max();

bool isOneOf(const QString &name, std::initializer_list<QString> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A service's own text, which may be anything (a misbehaving one sends a whole traceback): its first
// line, and of that the first sentence, at most a line of a message box long.
QString firstSentence(const QString &text)
{
    constexpr qsizetype longest = 120;
    QString line = text.section(u'\n', 0, 0).trimmed();
    for (const QString &end : {u". "_s, u"! "_s, u"? "_s}) {
        if (const qsizetype at = line.indexOf(end); at >= 0)
            line.truncate(at + 1);
    }
    if (line.size() > longest) {
        const qsizetype blank = line.lastIndexOf(u' ', longest);
        line = line.left(blank > 0 ? blank : longest) + u'…';
    }
    while (line.endsWith(u':') || line.endsWith(u','))
        line.chop(1);
    return line;
}

} // namespace

Timedated::Timedated(const QDBusConnection &bus, std::chrono::milliseconds patience)
    : m_bus(bus),
      m_patience(patience)
{}

void Timedated::moveClock(std::chrono::milliseconds difference, QObject *context,
                          std::function<void(const QString &news)> tell) const
{
    if (!m_bus.isConnected()) {
        // Qt would never finish a call on a connection that is not there.
        const QDBusError error(QDBusError::Disconnected, m_bus.lastError().isValid()
                                                             ? m_bus.lastError().message()
                                                             : u"Not connected to D-Bus server"_s);
        QTimer::singleShot(0, context, [tell = std::move(tell), error] { tell(refusalText(error)); });
        return;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, u"SetTime"_s);
    const qint64 usec = std::chrono::microseconds(difference).count();
    const bool relative = true;
    const bool interactive = true;
    call << usec << relative << interactive;
    // Lets the bus and polkit ask the user for a password instead of refusing at once.
    call.setInteractiveAuthorizationAllowed(true);

    // The service acts once the user has authorised it, however long that takes, so the call never
    // times out; giving up on it would tell the user that the clock stays as it is when it may not.
    // The watcher is the context's child, so a destroyed context takes the pending answer with it.
    auto *const watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, noTimeout), context);
    auto *const patience = new QTimer(watcher);
    patience->setSingleShot(true);
    const auto shared = std::make_shared<std::function<void(const QString &)>>(std::move(tell));
    QObject::connect(patience, &QTimer::timeout, context, [shared] { (*shared)(notAnsweredText()); });
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [shared, patience](QDBusPendingCallWatcher *answer) {
                         patience->stop();
                         answer->deleteLater();
                         (*shared)(answer->isError() ? refusalText(answer->error()) : QString());
                     });
    patience->start(m_patience);
}

QString Timedated::notAnsweredText()
{
    return u"The system has not answered yet, so the clock may still change: it may be waiting for the "
           u"authorisation to set it."_s;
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
    if (isOneOf(name,
                {u"org.freedesktop.DBus.Error.ServiceUnknown"_s,
                 u"org.freedesktop.DBus.Error.NameHasNoOwner"_s, u"org.freedesktop.DBus.Error.Disconnected"_s,
                 u"org.freedesktop.DBus.Error.NoServer"_s}) ||
        name.startsWith(u"org.freedesktop.DBus.Error.Spawn."))
        return u"The system did not change the clock: its time service (systemd-timedated) is not "
               u"available %1."_s.arg(bracketed(said));
    const QString words = firstSentence(error.message());
    return u"The system did not change the clock: its time service refused %1."_s.arg(
        bracketed(words.isEmpty() ? name : name + u": "_s + words));
}
