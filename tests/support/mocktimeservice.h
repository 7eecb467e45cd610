#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>
#include <optional>
#include <signal.h>
#include <sys/prctl.h>

// The time service as a test's private system bus (tests/with-system-bus.sh) offers it: python-dbusmock's
// timedated, whose SetTime refuses like systemd-timedated's while automatic synchronisation is on. It lives
// as long as the object, and also ends when the test program does. The tests start it themselves, and
// refuse to run on a bus that has a real one.
class MockTimeService
{
public:
    static inline const QString name = QStringLiteral("org.freedesktop.timedate1");

    // Why this system bus is no place for the mock (a real time service would set this machine's clock),
    // or an empty text.
    static QString busProblem()
    {
        if (!qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") ||
            !QDBusConnection::systemBus().isConnected())
            return QStringLiteral("no private system bus: run the test through with-system-bus.sh");
        QDBusConnectionInterface *const bus = QDBusConnection::systemBus().interface();
        const QDBusReply<bool> registered = bus->isServiceRegistered(name);
        const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
        if (!(registered.isValid() && !registered.value() && activatable.isValid() &&
              !activatable.value().contains(name)))
            return QStringLiteral(
                "the system bus offers a time service: run the test through with-system-bus.sh");
        return QString();
    }

    // Python that raises the D-Bus error errorName, for replaceSetTime().
    static QString raising(const QString &errorName, const QString &message)
    {
        return QStringLiteral("raise dbus.exceptions.DBusException('%1', name='%2')").arg(message, errorName);
    }

    // On the system bus, or on the bus at address; automaticSync and canTurnOff are its NTP and CanNTP.
    explicit MockTimeService(bool automaticSync, bool canTurnOff = true, const QString &address = QString())
        : m_bus(address.isEmpty()
                    ? QDBusConnection::systemBus()
                    : QDBusConnection::connectToBus(address, QStringLiteral("mock-time-service")))
    {
        using namespace Qt::StringLiterals;
        const auto json = [](bool value) {
            return value ? u"true"_s : u"false"_s;
        };
        m_process.setProgram(u"/usr/bin/python3"_s);
        m_process.setArguments(
            {u"-m"_s, u"dbusmock"_s, u"--system"_s, u"--template"_s, u"timedated"_s, u"--parameters"_s,
             u"{\"NTP\": %1, \"CanNTP\": %2}"_s.arg(json(automaticSync), json(canTurnOff))});
        if (!address.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, address);
            m_process.setProcessEnvironment(environment);
        }
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start();
    }

    ~MockTimeService()
    {
        m_process.kill();
        m_process.waitForFinished();
        if (m_bus.name() != QDBusConnection::systemBus().name())
            QDBusConnection::disconnectFromBus(m_bus.name());
    }

    MockTimeService(const MockTimeService &) = delete;
    MockTimeService &operator=(const MockTimeService &) = delete;

    // True once this mock, and nothing else, answers for the time service.
    bool start()
    {
        using namespace Qt::StringLiterals;
        QDBusConnectionInterface *const bus = m_bus.interface();
        if (!bus || !m_process.waitForStarted() ||
            !QTest::qWaitFor([bus] { return bus->isServiceRegistered(name); }))
            return false;
        return bus->servicePid(name).value() == m_process.processId() &&
               replaceSetTime(u"if self.Get('%1', 'NTP'):\n    %2"_s.arg(
                   name, raising(u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled"_s,
                                 u"Automatic time synchronization is enabled"_s)));
    }

    // Python run for each SetTime, with its arguments in args.
    bool replaceSetTime(const QString &code)
    {
        return replaceMethod(QStringLiteral("SetTime"), QStringLiteral("xbb"), code);
    }

    // Python run for each call of method, of the given signature, with its arguments in args.
    bool replaceMethod(const QString &method, const QString &signature, const QString &code)
    {
        using namespace Qt::StringLiterals;
        return mockCall(u"AddMethod"_s, {name, method, signature, QString(), code}).type() ==
               QDBusMessage::ReplyMessage;
    }

    // The names of the methods called, in the order in which they arrived; for method calls of the mock's own
    // interface too.
    std::optional<QStringList> methodsCalled()
    {
        using namespace Qt::StringLiterals;
        const QDBusMessage reply = mockCall(u"GetCalls"_s, {});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
            return std::nullopt;
        QStringList methods;
        const QDBusArgument log = reply.arguments().constFirst().value<QDBusArgument>();
        log.beginArray();
        while (!log.atEnd()) {
            quint64 timestamp = 0;
            QString method;
            QList<QDBusVariant> arguments;
            log.beginStructure();
            log >> timestamp >> method >> arguments;
            log.endStructure();
            methods << method;
        }
        log.endArray();
        return methods;
    }

    // Whether the mock still runs.
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // The clock that the service keeps, as systemd-timedated's TimeUSec; unset until a SetTime sets it.
    bool addTimeProperty()
    {
        using namespace Qt::StringLiterals;
        return mockCall(
                   u"AddProperty"_s,
                   {name, u"TimeUSec"_s, QVariant::fromValue(QDBusVariant(QVariant::fromValue(quint64(0))))})
                   .type() == QDBusMessage::ReplyMessage;
    }

    std::optional<qint64> timeSet()
    {
        using namespace Qt::StringLiterals;
        QDBusMessage call =
            QDBusMessage::createMethodCall(name, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        call.setArguments({name, u"TimeUSec"_s});
        const QDBusReply<QDBusVariant> reply = m_bus.call(call);
        if (!reply.isValid() || reply.value().variant().toULongLong() == 0)
            return std::nullopt;
        return qint64(reply.value().variant().toULongLong());
    }

    // The arguments of each SetTime that arrived, refused or not.
    std::optional<QList<QVariantList>> setTimeCalls() { return callsOf(QStringLiteral("SetTime")); }

    // The arguments of each call of method that arrived.
    std::optional<QList<QVariantList>> callsOf(const QString &method)
    {
        using namespace Qt::StringLiterals;
        const QDBusMessage reply = mockCall(u"GetMethodCalls"_s, {method});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
            return std::nullopt;
        QList<QVariantList> calls;
        const QDBusArgument log = reply.arguments().constFirst().value<QDBusArgument>();
        log.beginArray();
        while (!log.atEnd()) {
            quint64 timestamp = 0;
            QList<QDBusVariant> arguments;
            log.beginStructure();
            log >> timestamp >> arguments;
            log.endStructure();
            QVariantList values;
            for (const QDBusVariant &argument : std::as_const(arguments))
                values << argument.variant();
            calls << values;
        }
        log.endArray();
        return calls;
    }

private:
    static inline const QString path = QStringLiteral("/org/freedesktop/timedate1");

    QDBusMessage mockCall(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(name, path, QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(arguments);
        return m_bus.call(call);
    }

    QDBusConnection m_bus;
    QProcess m_process;
};

// What a finished request to move the clock handed to its callback last.
struct ClockAnswer
{
    bool given = false;
    QString refusal;
};

inline auto recordInto(ClockAnswer &answer)
{
    return [&answer](const QString &refusal, bool ended) {
        if (!ended)
            return;
        answer.given = true;
        answer.refusal = refusal;
    };
}
