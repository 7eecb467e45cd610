#include "timedated.h"

#include "base/messagetext.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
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

void Timedated::await(QDBusMessage call, QObject *context, const Tell &tell,
                      std::function<void(const std::optional<QDBusError> &error, bool late)> answered) const
{
    if (!m_bus.isConnected()) {
        // Qt would never finish a call on a connection that is not there.
        const QDBusError error(QDBusError::Disconnected, m_bus.lastError().isValid()
                                                             ? m_bus.lastError().message()
                                                             : u"Not connected to D-Bus server"_s);
        QTimer::singleShot(0, context, [answered = std::move(answered), error] { answered(error, false); });
        return;
    }
    // Lets the bus and polkit ask the user for a password instead of refusing at once.
    call.setInteractiveAuthorizationAllowed(true);

    // The service acts once the user has authorised it, however long that takes, so the call never
    // times out; giving up on it would tell the user that the clock stays as it is when it may not.
    // The watcher is the context's child, so a destroyed context takes the pending answer with it.
    auto *const watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, noTimeout), context);
    auto *const patience = new QTimer(watcher);
    patience->setSingleShot(true);
    const auto late = std::make_shared<bool>(false);
    QObject::connect(patience, &QTimer::timeout, context, [tell, late] {
        *late = true;
        tell(notAnsweredText());
    });
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answered = std::move(answered), patience, late](QDBusPendingCallWatcher *answer) {
                         patience->stop();
                         answer->deleteLater();
                         answered(answer->isError() ? std::optional(answer->error()) : std::nullopt, *late);
                     });
    patience->start(m_patience);
}

namespace {

QDBusMessage setTimeCall(std::chrono::milliseconds difference)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, u"SetTime"_s);
    const qint64 usec = std::chrono::microseconds(difference).count();
    const bool relative = true;
    const bool interactive = true;
    call << usec << relative << interactive;
    return call;
}

} // namespace

void Timedated::moveClock(std::chrono::milliseconds difference, QObject *context, Tell tell) const
{
    await(setTimeCall(difference), context, tell, [tell](const std::optional<QDBusError> &error, bool late) {
        tell(error ? refusalText(*error) : late ? lateSuccessText() : QString());
    });
}

void Timedated::readAutomaticSync(QObject *context, std::function<void(bool on)> done) const
{
    if (!m_bus.isConnected()) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done(false); });
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s);
    call << service;
    // A quick question, with the default time-out: a service that does not answer it will not set the
    // clock either, and the request goes on as where synchronisation is off.
    auto *const watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher *answer) {
                         answer->deleteLater();
                         const QDBusPendingReply<QVariantMap> reply = *answer;
                         const QVariantMap properties = reply.isValid() ? reply.value() : QVariantMap();
                         const auto isTrue = [&properties](const QString &name) {
                             const QVariant value = properties.value(name);
                             return value.typeId() == QMetaType::Bool && value.toBool();
                         };
                         done(isTrue(u"NTP"_s) && isTrue(u"CanNTP"_s));
                     });
}

void Timedated::turnOffSyncAndMoveClock(std::function<std::chrono::milliseconds()> difference,
                                        QObject *context, Tell tell) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, u"SetNTP"_s);
    const bool use = false;
    const bool interactive = true;
    call << use << interactive;
    // timedated refuses to set the clock until the synchronisation service has stopped, which its answer
    // to SetNTP waits for; one authorisation covers both where polkit keeps it.
    const Timedated self = *this;
    await(call, context, tell,
          [self, difference = std::move(difference), context, tell](const std::optional<QDBusError> &error,
                                                                    bool) {
              if (error) {
                  tell(refusalText(*error));
                  return;
              }
              self.await(
                  setTimeCall(difference()), context, tell,
                  [tell](const std::optional<QDBusError> &error, bool) {
                      tell((error ? refusalText(*error) + u"\n\n"_s : u"The system changed the clock. "_s) +
                           syncTurnedOffText());
                  });
          });
}

QString Timedated::notAnsweredText()
{
    return u"The system has not answered yet, so the clock may still change: it may be waiting for the "
           u"authorisation to set it."_s;
}

QString Timedated::lateSuccessText()
{
    return u"The system has answered now: it changed the clock."_s;
}

QString Timedated::syncTurnedOffText()
{
    return u"Automatic time synchronisation is off now, so the system no longer sets its clock to the "
           u"network's time. To turn it on again, use the desktop's date and time settings, or run: "
           u"timedatectl set-ntp true"_s;
}

QString Timedated::refusalText(const QDBusError &error)
{
    const QString name = error.name();
    const QString said = error.message().isEmpty() ? name : error.message();
    // timedated gives this name to two refusals: the second while an earlier change of synchronisation
    // is under way.
    if (name == u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled" &&
        error.message().startsWith(u"Previous request is not finished"))
        return u"The system did not change the clock: it is still turning automatic time synchronisation on "
               u"or off for an earlier request. Try again in a moment."_s;
    if (name == u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled")
        return u"The system did not change the clock: automatic time synchronisation is on. Turn it off in "
               u"the system's date and time settings first."_s;
    if (isOneOf(name, {u"org.freedesktop.DBus.Error.AccessDenied"_s,
                       u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"_s}))
        return u"The system did not change the clock: the authorisation to set it was refused or cancelled."_s;
    // The calls wait without a time-out, so the bus says NoReply when the service has left it mid-call.
    if (name == u"org.freedesktop.DBus.Error.NoReply" && error.message().contains(u"disconnected"))
        return u"The time service (systemd-timedated) went away before it answered, so the clock may or may "
               u"not have changed %1."_s.arg(bracketed(said));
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
