#include "time/timedated.h"

#include "app/qtservices.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

// These tests run only through with-system-bus.sh, on a private system bus on which they start the mock
// time service themselves; they refuse to run on a bus that has a real one.

namespace {

const QString timedate = u"org.freedesktop.timedate1"_s;
const QString timedatePath = u"/org/freedesktop/timedate1"_s;
const QString mockInterface = u"org.freedesktop.DBus.Mock"_s;

const QString automaticSyncRefusal =
    u"The system did not change the clock: automatic time synchronisation is on. Turn it off in the "
    u"system's date and time settings first."_s;
const QString authorisationRefusal =
    u"The system did not change the clock: the authorisation to set it was refused or cancelled."_s;
const QString noAnswerRefusal =
    u"The system did not change the clock: its time service did not answer in time."_s;
const QString noServiceRefusal =
    u"The system did not change the clock: its time service (systemd-timedated) is not available (%1)."_s;

QString raising(const QString &errorName, const QString &message)
{
    return u"raise dbus.exceptions.DBusException('%1', name='%2')"_s.arg(message, errorName);
}

// The time service as the test's private system bus offers it: python-dbusmock's timedated, whose
// SetTime refuses like systemd-timedated's while automatic synchronisation is on. It lives as long as
// the object, and also ends when the test program does.
class MockTimeService
{
public:
    explicit MockTimeService(bool automaticSync)
    {
        m_process.setProgram(u"/usr/bin/python3"_s);
        m_process.setArguments({u"-m"_s, u"dbusmock"_s, u"--system"_s, u"--template"_s, u"timedated"_s,
                                u"--parameters"_s,
                                automaticSync ? u"{\"NTP\": true}"_s : u"{\"NTP\": false}"_s});
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start();
    }

    ~MockTimeService()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

    MockTimeService(const MockTimeService &) = delete;
    MockTimeService &operator=(const MockTimeService &) = delete;

    // True once this mock, and nothing else, answers for the time service.
    bool start()
    {
        QDBusConnectionInterface *const bus = QDBusConnection::systemBus().interface();
        if (!m_process.waitForStarted() ||
            !QTest::qWaitFor([bus] { return bus->isServiceRegistered(timedate); }))
            return false;
        return bus->servicePid(timedate).value() == m_process.processId() &&
               replaceSetTime(u"if self.Get('%1', 'NTP'):\n    %2"_s.arg(
                   timedate, raising(u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled"_s,
                                     u"Automatic time synchronization is enabled"_s)));
    }

    // Python run for each SetTime, with its arguments in args.
    bool replaceSetTime(const QString &code)
    {
        return mockCall(u"AddMethod"_s, {timedate, u"SetTime"_s, u"xbb"_s, QString(), code}).type() ==
               QDBusMessage::ReplyMessage;
    }

    // The clock that the service keeps, as systemd-timedated's TimeUSec; unset until a SetTime sets it.
    bool addTimeProperty()
    {
        return mockCall(u"AddProperty"_s,
                        {timedate, u"TimeUSec"_s,
                         QVariant::fromValue(QDBusVariant(QVariant::fromValue(quint64(0))))})
                   .type() == QDBusMessage::ReplyMessage;
    }

    std::optional<qint64> timeSet()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(timedate, timedatePath,
                                                           u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        call.setArguments({timedate, u"TimeUSec"_s});
        const QDBusReply<QDBusVariant> reply = QDBusConnection::systemBus().call(call);
        if (!reply.isValid() || reply.value().variant().toULongLong() == 0)
            return std::nullopt;
        return qint64(reply.value().variant().toULongLong());
    }

    // The arguments of each SetTime that arrived, refused or not.
    std::optional<QList<QVariantList>> setTimeCalls()
    {
        const QDBusMessage reply = mockCall(u"GetMethodCalls"_s, {u"SetTime"_s});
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
    QDBusMessage mockCall(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(timedate, timedatePath, mockInterface, method);
        call.setArguments(arguments);
        return QDBusConnection::systemBus().call(call);
    }

    QProcess m_process;
};

// What a finished call handed to done.
struct Answer
{
    bool given = false;
    QString refusal;
};

auto recordInto(Answer &answer)
{
    return [&answer](const QString &refusal) {
        answer.given = true;
        answer.refusal = refusal;
    };
}

} // namespace

class TimedatedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void shouldAskToMoveTheClockByTheDifference_data();
    void shouldAskToMoveTheClockByTheDifference();
    void shouldKeepTheTimeTypedThroughASlowAuthorisation();
    void shouldPassOnTheRefusalOfTheService_data();
    void shouldPassOnTheRefusalOfTheService();
    void shouldSayThatThereIsNoTimeService_data();
    void shouldSayThatThereIsNoTimeService();
    void shouldWaitForAnAnswerLongAfterAClientWouldHaveGivenUp();
    void shouldNotAnswerAContextThatIsGone();
    void shouldNameTheReasonForEachRefusal_data();
    void shouldNameTheReasonForEachRefusal();
};

void TimedatedTest::initTestCase()
{
    // A real time service would set this machine's clock.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") &&
                 QDBusConnection::systemBus().isConnected(),
             "no private system bus: run the test through with-system-bus.sh");
    QDBusConnectionInterface *const bus = QDBusConnection::systemBus().interface();
    const QDBusReply<bool> registered = bus->isServiceRegistered(timedate);
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    QVERIFY2(registered.isValid() && !registered.value() && activatable.isValid() &&
                 !activatable.value().contains(timedate),
             "the system bus offers a time service: run the test through with-system-bus.sh");
}

void TimedatedTest::shouldAskToMoveTheClockByTheDifference_data()
{
    QTest::addColumn<qint64>("msecs");

    QTest::newRow("an hour ahead") << Q_INT64_C(3600000);
    QTest::newRow("twenty seconds back") << Q_INT64_C(-20000);
    QTest::newRow("a quarter of a second ahead") << Q_INT64_C(250);
    QTest::newRow("a year back") << Q_INT64_C(-31536000000);
}

void TimedatedTest::shouldAskToMoveTheClockByTheDifference()
{
    QFETCH(qint64, msecs);

    MockTimeService mock(false);
    QVERIFY(mock.start());
    QtServices services;
    QObject context;
    Answer answer;
    services.moveSystemClock(std::chrono::milliseconds(msecs), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QCOMPARE(answer.refusal, QString());
    const QList<QVariantList> expected{{QVariant::fromValue(msecs * 1000), true, true}};
    QCOMPARE(mock.setTimeCalls(), expected);
}

void TimedatedTest::shouldKeepTheTimeTypedThroughASlowAuthorisation()
{
    // Like systemd-timedated, the mock acts only once the authorisation has taken its time, and then
    // sets its clock from the call.
    MockTimeService mock(false);
    QVERIFY(mock.start());
    QVERIFY(mock.addTimeProperty());
    QVERIFY(mock.replaceSetTime(
        u"import time\n"
        u"time.sleep(2)\n"
        u"now = time.time_ns() // 1000\n"
        u"self.Set('%1', 'TimeUSec', dbus.UInt64(now + args[0] if args[1] else args[0]))"_s.arg(timedate)));
    const qint64 ahead = 3600000;
    QObject context;
    Answer answer;
    Timedated(QDBusConnection::systemBus())
        .moveClock(std::chrono::milliseconds(ahead), &context, recordInto(answer));
    QTRY_VERIFY_WITH_TIMEOUT(answer.given, 10000);
    const qint64 answered = QDateTime::currentMSecsSinceEpoch();

    QCOMPARE(answer.refusal, QString());
    // The clock now reads what the user asked for, run on by the time the authorisation took.
    const std::optional<qint64> set = mock.timeSet();
    QVERIFY(set);
    QVERIFY2(std::abs(*set / 1000 - (answered + ahead)) < 500,
             qPrintable(u"%1 ms from the time asked for"_s.arg(*set / 1000 - (answered + ahead))));
}

void TimedatedTest::shouldPassOnTheRefusalOfTheService_data()
{
    QTest::addColumn<bool>("automaticSync");
    QTest::addColumn<QString>("setTime");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("automatic time synchronisation on") << true << QString() << automaticSyncRefusal;
    QTest::newRow("authorisation refused")
        << false << raising(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Access denied"_s)
        << authorisationRefusal;
    QTest::newRow("interactive authorisation required")
        << false
        << raising(u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"_s,
                   u"Interactive authentication required."_s)
        << authorisationRefusal;
    QTest::newRow("a time the service rejects")
        << false << raising(u"org.freedesktop.DBus.Error.InvalidArgs"_s, u"Invalid absolute time"_s)
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Error.InvalidArgs: Invalid absolute time)."_s;
    QTest::newRow("a service that fails in its own code")
        << false << u"raise KeyError('usec_utc')"_s
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Python.KeyError: Traceback (most recent call last))."_s;
}

void TimedatedTest::shouldPassOnTheRefusalOfTheService()
{
    QFETCH(bool, automaticSync);
    QFETCH(QString, setTime);
    QFETCH(QString, refusal);

    MockTimeService mock(automaticSync);
    QVERIFY(mock.start());
    if (!setTime.isEmpty())
        QVERIFY(mock.replaceSetTime(setTime));
    QObject context;
    Answer answer;
    Timedated(QDBusConnection::systemBus()).moveClock(std::chrono::minutes(1), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QCOMPARE(answer.refusal, refusal);
    const std::optional<QList<QVariantList>> calls = mock.setTimeCalls();
    QVERIFY(calls);
    QCOMPARE(calls->size(), 1);
}

void TimedatedTest::shouldSayThatThereIsNoTimeService_data()
{
    QTest::addColumn<QString>("busName");
    QTest::addColumn<QString>("address");

    QTest::newRow("nothing on the bus answers for it") << QString() << QString();
    QTest::newRow("no bus") << u"nowhere"_s << u"unix:path=/nonexistent/quorvane/bus"_s;
}

void TimedatedTest::shouldSayThatThereIsNoTimeService()
{
    QFETCH(QString, busName);
    QFETCH(QString, address);

    const QDBusConnection bus =
        address.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(address, busName);
    QObject context;
    Answer answer;
    Timedated(bus).moveClock(std::chrono::minutes(1), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    const QString start = noServiceRefusal.left(noServiceRefusal.indexOf(u'('));
    QVERIFY2(answer.refusal.startsWith(start) && answer.refusal.size() > noServiceRefusal.size() - 2,
             qPrintable(answer.refusal));
    if (!address.isEmpty())
        QDBusConnection::disconnectFromBus(busName);
}

void TimedatedTest::shouldWaitForAnAnswerLongAfterAClientWouldHaveGivenUp()
{
    // QtDBus gives up on a call after 25 s unless told otherwise; the service may still act later.
    MockTimeService mock(false);
    QVERIFY(mock.start());
    QVERIFY(mock.replaceSetTime(u"import time\ntime.sleep(26)\n"_s +
                                raising(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Access denied"_s)));
    QObject context;
    QStringList news;
    Timedated(QDBusConnection::systemBus(), std::chrono::milliseconds(300))
        .moveClock(std::chrono::hours(1), &context, [&news](const QString &text) { news << text; });
    QVERIFY(news.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(news, QStringList{Timedated::notAnsweredText()}, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(news.size(), 2, 40000);
    QCOMPARE(news[1], authorisationRefusal);
}

void TimedatedTest::shouldNotAnswerAContextThatIsGone()
{
    MockTimeService mock(false);
    QVERIFY(mock.start());
    const Timedated service(QDBusConnection::systemBus());
    auto closedWindow = std::make_unique<QObject>();
    Answer late;
    service.moveClock(std::chrono::minutes(1), closedWindow.get(), recordInto(late));
    closedWindow.reset();

    // Answers come in order: once the second is here, the first has arrived too.
    QObject openWindow;
    Answer answer;
    service.moveClock(std::chrono::minutes(1), &openWindow, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QVERIFY(!late.given);
    const std::optional<QList<QVariantList>> calls = mock.setTimeCalls();
    QVERIFY(calls);
    QCOMPARE(calls->size(), 2);
}

void TimedatedTest::shouldNameTheReasonForEachRefusal_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("automatic synchronisation")
        << u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled"_s
        << u"Automatic time synchronization is enabled"_s << automaticSyncRefusal;
    QTest::newRow("access denied") << u"org.freedesktop.DBus.Error.AccessDenied"_s << u"Permission denied"_s
                                   << authorisationRefusal;
    QTest::newRow("interactive authorisation required")
        << u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"_s << QString()
        << authorisationRefusal;
    QTest::newRow("no reply") << u"org.freedesktop.DBus.Error.NoReply"_s << u"Did not receive a reply."_s
                              << noAnswerRefusal;
    QTest::newRow("timed out") << u"org.freedesktop.DBus.Error.Timeout"_s << QString() << noAnswerRefusal;
    QTest::newRow("service unknown")
        << u"org.freedesktop.DBus.Error.ServiceUnknown"_s
        << u"The name org.freedesktop.timedate1 was not provided by any .service files"_s
        << noServiceRefusal.arg(
               u"The name org.freedesktop.timedate1 was not provided by any .service files"_s);
    QTest::newRow("service failed to start")
        << u"org.freedesktop.DBus.Error.Spawn.ChildExited"_s << u"Process exited with status 1"_s
        << noServiceRefusal.arg(u"Process exited with status 1"_s);
    QTest::newRow("not connected") << u"org.freedesktop.DBus.Error.Disconnected"_s
                                   << u"Not connected to D-Bus server"_s
                                   << noServiceRefusal.arg(u"Not connected to D-Bus server"_s);
    QTest::newRow("anything else, by name and in the service's words")
        << u"org.freedesktop.DBus.Error.InvalidArgs"_s << u"Invalid absolute time"_s
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Error.InvalidArgs: Invalid absolute time)."_s;
    QTest::newRow("a traceback: its first line")
        << u"org.freedesktop.DBus.Python.KeyError"_s
        << u"Traceback (most recent call last):\n  File \"/usr/lib/python3/dist-packages/dbus/service.py\", "
           u"line 712, in _message_cb\n    retval = candidate_method(self, *args, **keywords)\nKeyError: "
           u"'usec_utc'\n"_s
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Python.KeyError: Traceback (most recent call last))."_s;
    QTest::newRow("several sentences: the first")
        << u"org.example.Failed"_s << u"The clock is locked. Try again later. Or never."_s
        << u"The system did not change the clock: its time service refused "
           u"(org.example.Failed: The clock is locked)."_s;
    QTest::newRow("a long sentence: cut at a word")
        << u"org.example.Failed"_s << QString(30, u'x') + QString(u" word"_s).repeated(40)
        << u"The system did not change the clock: its time service refused (org.example.Failed: "_s +
               QString(30, u'x') + QString(u" word"_s).repeated(18) + u"…)."_s;
    QTest::newRow("anything else, without words")
        << u"org.freedesktop.timedate1.Unexpected"_s << QString()
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.timedate1.Unexpected)."_s;
}

void TimedatedTest::shouldNameTheReasonForEachRefusal()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QString, refusal);
    QCOMPARE(Timedated::refusalText(QDBusError(QDBusMessage::createError(name, message))), refusal);
}

QTEST_GUILESS_MAIN(TimedatedTest)
#include "timedatedtest.moc"
