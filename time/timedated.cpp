#include "timedated.h"

#include "base/messagetext.h"
#include "systembus.h"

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

Timedated::Timedated(SystemBus &bus, std::chrono::milliseconds patience,
                     std::chrono::milliseconds syncSettling)
    : m_bus(&bus),
      m_patience(patience),
      m_syncSettling(syncSettling)
{}

void Timedated::await(QDBusMessage call, QObject *context, const Tell &tell,
                      std::function<void(const Answer &answer)> answered) const
{
    // Lets the bus and polkit ask the user for a password instead of refusing at once.
    call.setInteractiveAuthorizationAllowed(true);
    const std::chrono::milliseconds patienceTime = m_patience;
    m_bus->connection(context, [call, context, tell, patienceTime, answered = std::move(answered)](
                                   const std::optional<QDBusConnection> &bus, const QString &why) {
        if (!bus) {
            answered({QDBusError(QDBusError::Disconnected, why), false, false});
            return;
        }
        // The service acts once the user has authorised it, however long that takes, so the call never
        // times out; giving up on it would tell the user that the clock stays as it is when it may not.
        // The watcher is the context's child, so a destroyed context takes the pending answer with it.
        auto *const watcher = new QDBusPendingCallWatcher(bus->asyncCall(call, noTimeout), context);
        auto *const patience = new QTimer(watcher);
        patience->setSingleShot(true);
        const auto late = std::make_shared<bool>(false);
        QObject::connect(patience, &QTimer::timeout, context, [tell, late] {
            *late = true;
            tell(notAnsweredText(), false);
        });
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, context,
            [answered, patience, late](QDBusPendingCallWatcher *answer) {
                patience->stop();
                answer->deleteLater();
                answered({answer->isError() ? std::optional(answer->error()) : std::nullopt, true, *late});
            });
        patience->start(patienceTime);
    });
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

// timedated gives the name of its refusal while synchronisation is on to a second one: while it is still
// turning synchronisation on or off for an earlier request.
bool isStillSwitchingSync(const QDBusError &error)
{
    return error.name() == u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled" &&
           error.message().startsWith(u"Previous request is not finished");
}

// How often the clock is asked for again while the service is still stopping synchronisation.
constexpr std::chrono::milliseconds settlingStep(250);

} // namespace

void Timedated::moveClock(std::chrono::milliseconds difference, QObject *context, Tell tell) const
{
    await(setTimeCall(difference), context, tell, [tell](const Answer &answer) {
        const QString news = !answer.error ? (answer.late ? lateSuccessText() : QString())
                             : answer.sent ? refusalText(*answer.error)
                                           : unreachableText(answer.error->message());
        tell(news, true);
    });
}

void Timedated::readAutomaticSync(QObject *context, std::function<void(bool on)> done) const
{
    m_bus->connection(context, [context, done = std::move(done)](const std::optional<QDBusConnection> &bus,
                                                                 const QString &) {
        if (!bus) {
            done(false);
            return;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(service, path, u"org.freedesktop.DBus.Properties"_s, u"GetAll"_s);
        call << service;
        // A quick question, with the default time-out: a service that does not answer it will not set the
        // clock either, and the request goes on as where synchronisation is off.
        auto *const watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                         [done](QDBusPendingCallWatcher *answer) {
                             answer->deleteLater();
                             const QDBusPendingReply<QVariantMap> reply = *answer;
                             const QVariantMap properties = reply.isValid() ? reply.value() : QVariantMap();
                             const auto isTrue = [&properties](const QString &name) {
                                 const QVariant value = properties.value(name);
                                 return value.typeId() == QMetaType::Bool && value.toBool();
                             };
                             done(isTrue(u"NTP"_s) && isTrue(u"CanNTP"_s));
                         });
    });
}

void Timedated::turnOffSyncAndMoveClock(std::function<std::chrono::milliseconds()> difference,
                                        QObject *context, Tell tell) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, u"SetNTP"_s);
    const bool use = false;
    const bool interactive = true;
    call << use << interactive;
    // timedated refuses to set the clock until the synchronisation service has stopped; one authorisation
    // covers both calls where polkit keeps it.
    const Timedated self = *this;
    await(
        call, context, tell, [self, difference = std::move(difference), context, tell](const Answer &answer) {
            if (answer.error) {
                tell(answer.sent ? syncRefusalText(*answer.error) : unreachableText(answer.error->message()),
                     true);
                return;
            }
            self.moveClockOnceSyncIsOff(difference, context, tell,
                                        std::chrono::steady_clock::now() + self.m_syncSettling);
        });
}

void Timedated::moveClockOnceSyncIsOff(std::function<std::chrono::milliseconds()> difference,
                                       QObject *context, Tell tell,
                                       std::chrono::steady_clock::time_point settled) const
{
    const Timedated self = *this;
    await(
        setTimeCall(difference()), context, tell,
        [self, difference, context, tell, settled](const Answer &answer) {
            // That refusal comes before the service asks for any authorisation, so asking again costs the
            // user nothing.
            if (answer.error && answer.sent && isStillSwitchingSync(*answer.error)) {
                if (std::chrono::steady_clock::now() < settled) {
                    QTimer::singleShot(settlingStep, context, [self, difference, context, tell, settled] {
                        self.moveClockOnceSyncIsOff(difference, context, tell, settled);
                    });
                    return;
                }
                tell(
                    u"The system did not change the clock: %1 seconds after it agreed to turn automatic time "
                    u"synchronisation off, it was still doing so. Try again in a moment."_s.arg(
                        self.m_syncSettling.count() / 1000.0),
                    true);
                return;
            }
            const QString news = !answer.error ? u"The system changed the clock. "_s
                                 : answer.sent ? refusalText(*answer.error) + u"\n\n"_s
                                               : unreachableText(answer.error->message()) + u"\n\n"_s;
            tell(news + syncTurnedOffText(), true);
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
           u"network's time. To turn it on again, use the desktop's date and time settings."_s;
}

QString Timedated::refusalText(const QDBusError &error)
{
    const QString name = error.name();
    const QString said = error.message().isEmpty() ? name : error.message();
    if (isStillSwitchingSync(error))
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
    // QtDBus ends a call under way with this where the connection to the bus is lost.
    if (name == u"org.freedesktop.DBus.Error.Disconnected")
        return u"The connection to the system bus was lost before the time service (systemd-timedated) "
               u"answered, so the clock may or may not have changed %1."_s.arg(bracketed(said));
    if (isOneOf(name,
                {u"org.freedesktop.DBus.Error.ServiceUnknown"_s,
                 u"org.freedesktop.DBus.Error.NameHasNoOwner"_s, u"org.freedesktop.DBus.Error.NoServer"_s}) ||
        name.startsWith(u"org.freedesktop.DBus.Error.Spawn."))
        return u"The system did not change the clock: its time service (systemd-timedated) is not "
               u"available %1."_s.arg(bracketed(said));
    const QString words = firstSentence(error.message());
    return u"The system did not change the clock: its time service refused %1."_s.arg(
        bracketed(words.isEmpty() ? name : name + u": "_s + words));
}

QString Timedated::syncRefusalText(const QDBusError &error)
{
    const QString said = error.message().isEmpty() ? error.name() : error.message();
    // The clock was never asked for; what is not known is whether synchronisation went off.
    if (error.name() == u"org.freedesktop.DBus.Error.NoReply" && error.message().contains(u"disconnected"))
        return u"The system did not change the clock. The time service (systemd-timedated) went away before "
               u"it answered, so automatic time synchronisation may or may not be off now %1."_s.arg(
                   bracketed(said));
    if (error.name() == u"org.freedesktop.DBus.Error.Disconnected")
        return u"The system did not change the clock. The connection to the system bus was lost before the "
               u"time service (systemd-timedated) answered, so automatic time synchronisation may or may not "
               u"be off now %1."_s.arg(bracketed(said));
    return refusalText(error);
}

QString Timedated::unreachableText(const QString &why)
{
    return u"The system did not change the clock: its time service (systemd-timedated) could not be "
           u"reached %1."_s.arg(bracketed(why));
}
