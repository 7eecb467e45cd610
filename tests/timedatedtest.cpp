/*
 * Checks how Timedated asks the D-Bus time service to set the clock and how a failure comes back
 * as a sentence for the user. The tests that need a service start a MockTimeService, give its
 * SetTime other Python where a row asks for it, call setTime with a context and recordInto, and
 * run the event loop until the Answer is given. The mock's log then shows what really arrived on
 * the bus. initTestCase has to pass first, since it keeps these calls away from a real clock. The
 * last table needs no service: it feeds made-up errors to refusalText.
 */
#include "platform/timedated.h"

#include "platform/qtservices.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>
#include <QTimeZone>
#include <memory>
#include <optional>
#include <signal.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

// These tests run only through with-system-bus.sh, on a private system bus on which they start the mock
// time service themselves; they refuse to run on a bus that has a real one.

namespace {

// The bus name doubles as the interface of SetTime and of the NTP property, so this one string
// serves for all three.
const QString timedate = u"org.freedesktop.timedate1"_s;
const QString timedatePath = u"/org/freedesktop/timedate1"_s;
const QString mockInterface = u"org.freedesktop.DBus.Mock"_s;

// The sentences are compared whole, so a change of wording in Timedated has to be made here too.
const QString automaticSyncRefusal =
    u"The system did not change the clock: automatic time synchronisation is on. Turn it off in the "
    u"system's date and time settings first."_s;
const QString authorisationRefusal =
    u"The system did not change the clock: the authorisation to set it was refused or cancelled."_s;
const QString noAnswerRefusal =
    u"The system did not change the clock: its time service did not answer in time."_s;
// %1 takes the words of the bus error. A test that cannot know those words compares only the part
// before the bracket.
const QString noServiceRefusal =
    u"The system did not change the clock: its time service (systemd-timedated) is not available (%1)."_s;

// One line of Python for replaceSetTime. Both texts land unescaped between single quotes, so
// neither may hold an apostrophe, a backslash or a line break. The two-argument arg() fills both
// places in one pass, so a percent sign in message is not filled again.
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
    // Only launches the process. The mock can be used once start() has returned true.
    explicit MockTimeService(bool automaticSync)
    {
        m_process.setProgram(u"/usr/bin/python3"_s);
        m_process.setArguments({u"-m"_s, u"dbusmock"_s, u"--system"_s, u"--template"_s, u"timedated"_s,
                                u"--parameters"_s,
                                automaticSync ? u"{\"NTP\": true}"_s : u"{\"NTP\": false}"_s});
        // Standard output is dropped, but Python's errors go to the test's own error output, where
        // they explain a mock that did not come up.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Runs in the child before Python is loaded, and the setting survives the exec. The kernel
        // then kills the mock even if the test program crashes and no destructor runs.
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start();
    }

    ~MockTimeService()
    {
        // SIGKILL also ends a mock that is asleep inside SetTime. Waiting for the end keeps two
        // mocks from overlapping: the next start() could find the old one still holding the name
        // and fail on its process id.
        m_process.kill();
        m_process.waitForFinished();
    }

    MockTimeService(const MockTimeService &) = delete;
    MockTimeService &operator=(const MockTimeService &) = delete;

    // True once this mock, and nothing else, answers for the time service.
    bool start()
    {
        // Python needs a while after its launch to import the mock and claim the name, so the name
        // is polled for as well as the process.
        QDBusConnectionInterface *const bus = QDBusConnection::systemBus().interface();
        if (!m_process.waitForStarted() ||
            !QTest::qWaitFor([bus] { return bus->isServiceRegistered(timedate); }))
            return false;
        // The process id tells this mock from another owner of the name. The SetTime put in then
        // reads NTP anew at each call: when it is true the call is refused, otherwise the code
        // does nothing and the call succeeds. The raise fills an indented line, so it has to stay
        // a single line.
        return bus->servicePid(timedate).value() == m_process.processId() &&
               replaceSetTime(u"if self.Get('%1', 'NTP'):\n    %2"_s.arg(
                   timedate, raising(u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled"_s,
                                     u"Automatic time synchronization is enabled"_s)));
    }

    // Python run for each SetTime, with its arguments in args.
    bool replaceSetTime(const QString &code)
    {
        // The signature xbb is a 64-bit integer and two booleans: the microseconds, whether they
        // are relative, and whether the user may be asked for authorisation. Adding SetTime again
        // replaces the code of the one before.
        return mockCall(u"AddMethod"_s, {timedate, u"SetTime"_s, u"xbb"_s, QString(), code}).type() ==
               QDBusMessage::ReplyMessage;
    }

    // The arguments of each SetTime that arrived, refused or not.
    std::optional<QList<QVariantList>> setTimeCalls()
    {
        // A query that fails gives std::nullopt, which a test can tell from an empty log.
        const QDBusMessage reply = mockCall(u"GetMethodCalls"_s, {u"SetTime"_s});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
            return std::nullopt;
        QList<QVariantList> calls;
        // Has to be const: on a non-const QDBusArgument, beginStructure() picks the overload that
        // writes. Reading goes strictly forward, so the begin and end calls must mirror the reply,
        // an array of structures of a timestamp and a list of variants.
        const QDBusArgument log = reply.arguments().constFirst().value<QDBusArgument>();
        log.beginArray();
        while (!log.atEnd()) {
            quint64 timestamp = 0;
            QList<QDBusVariant> arguments;
            log.beginStructure();
            // The timestamp is read only to get past it to the arguments.
            log >> timestamp >> arguments;
            log.endStructure();
            QVariantList values;
            // Each value is taken out of its QDBusVariant, so that a test can compare the list
            // with plain numbers and booleans.
            for (const QDBusVariant &argument : std::as_const(arguments))
                values << argument.variant();
            calls << values;
        }
        log.endArray();
        return calls;
    }

private:
    // Blocks until the mock replies, which works without the event loop because the mock is
    // another process. A failure comes back as an error message, so callers check the type of the
    // reply.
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
    // Success is an empty refusal, so this flag is what tells a call that succeeded from one that
    // has not answered yet.
    bool given = false;
    QString refusal;
};

// The callback keeps a reference, so the Answer has to live until the call has answered or can no
// longer do so.
auto recordInto(Answer &answer)
{
    return [&answer](const QString &refusal) {
        answer.given = true;
        answer.refusal = refusal;
    };
}

} // namespace

// A test that needs the service starts a mock of its own, so that no replaced SetTime and no
// logged call carries over to the next row.
class TimedatedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void shouldAskForTheMomentInMicrosecondsSinceTheEpoch_data();
    void shouldAskForTheMomentInMicrosecondsSinceTheEpoch();
    void shouldPassOnTheRefusalOfTheService_data();
    void shouldPassOnTheRefusalOfTheService();
    void shouldSayThatThereIsNoTimeService_data();
    void shouldSayThatThereIsNoTimeService();
    void shouldReturnAtOnceAndGiveUpAfterTheTimeout();
    void shouldNotAnswerAContextThatIsGone();
    void shouldNameTheReasonForEachRefusal_data();
    void shouldNameTheReasonForEachRefusal();
};

// When this fails, Qt Test runs none of the other tests, so no SetTime is sent.
void TimedatedTest::initTestCase()
{
    // A real time service would set this machine's clock.
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS") &&
                 QDBusConnection::systemBus().isConnected(),
             "no private system bus: run the test through with-system-bus.sh");
    // It is not enough that no service is running: the bus would start an activatable one at the
    // first call to it. A question that fails counts as a failure too, because the value of an
    // invalid reply is false and would pass for a free name.
    QDBusConnectionInterface *const bus = QDBusConnection::systemBus().interface();
    const QDBusReply<bool> registered = bus->isServiceRegistered(timedate);
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    QVERIFY2(registered.isValid() && !registered.value() && activatable.isValid() &&
                 !activatable.value().contains(timedate),
             "the system bus offers a time service: run the test through with-system-bus.sh");
}

// Berlin is one hour ahead of UTC in winter, so 10:00:00.250 there is 09:00:00.250 UTC, which is
// the UTC row plus 250000 microseconds. In summer it is two hours ahead, and 10:00 is 08:00 UTC.
void TimedatedTest::shouldAskForTheMomentInMicrosecondsSinceTheEpoch_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<qint64>("usecUtc");

    const QTimeZone berlin("Europe/Berlin");
    QTest::newRow("Berlin in winter")
        << QDateTime(QDate(2026, 12, 22), QTime(10, 0, 0, 250), berlin) << Q_INT64_C(1797930000250000);
    QTest::newRow("Berlin in summer")
        << QDateTime(QDate(2026, 7, 1), QTime(10, 0), berlin) << Q_INT64_C(1782892800000000);
    QTest::newRow("UTC") << QDateTime(QDate(2026, 12, 22), QTime(9, 0), QTimeZone::utc())
                         << Q_INT64_C(1797930000000000);
}

// Goes through QtServices instead of Timedated, so it also covers the way from setSystemTime to
// the bus.
void TimedatedTest::shouldAskForTheMomentInMicrosecondsSinceTheEpoch()
{
    QFETCH(QDateTime, time);
    QFETCH(qint64, usecUtc);

    MockTimeService mock(false);
    QVERIFY(mock.start());
    QtServices services;
    QObject context;
    Answer answer;
    services.setSystemTime(time, &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QCOMPARE(answer.refusal, QString());
    // Exactly one call, with an absolute time (false) and leave to ask the user for authorisation
    // (true). fromValue keeps the number a 64-bit integer, the type that the log gives back.
    const QList<QVariantList> expected{{QVariant::fromValue(usecUtc), false, true}};
    QCOMPARE(mock.setTimeCalls(), expected);
}

// A row without setTime keeps the SetTime that start() put in, and its refusal then depends on
// automaticSync.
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
    // An error with no sentence of its own is passed on in the service's words.
    QTest::newRow("a time the service rejects")
        << false << raising(u"org.freedesktop.DBus.Error.InvalidArgs"_s, u"Invalid absolute time"_s)
        << u"The system did not change the clock: its time service refused (Invalid absolute time)."_s;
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
    // The Timedated is a temporary and is gone before the reply comes, so a pending call must not
    // depend on it.
    Timedated(QDBusConnection::systemBus())
        .setTime(QDateTime::currentDateTimeUtc(), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QCOMPARE(answer.refusal, refusal);
    const std::optional<QList<QVariantList>> calls = mock.setTimeCalls();
    QVERIFY(calls);
    // One call shows that the refusal came from the service, not from a check made beforehand, and
    // that the call was not tried again.
    QCOMPARE(calls->size(), 1);
}

void TimedatedTest::shouldSayThatThereIsNoTimeService_data()
{
    QTest::addColumn<QString>("busName");
    QTest::addColumn<QString>("address");

    // An empty address stands for the system bus, on which this test starts no mock.
    QTest::newRow("nothing on the bus answers for it") << QString() << QString();
    QTest::newRow("no bus") << u"nowhere"_s << u"unix:path=/nonexistent/quorvane/bus"_s;
}

void TimedatedTest::shouldSayThatThereIsNoTimeService()
{
    QFETCH(QString, busName);
    QFETCH(QString, address);

    // connectToBus returns a connection that is not connected when the socket does not exist, and
    // setTime still has to answer on it.
    const QDBusConnection bus =
        address.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(address, busName);
    QObject context;
    Answer answer;
    Timedated(bus).setTime(QDateTime::currentDateTimeUtc(), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    // The reason in the brackets is the bus's own wording, so only the text before it is fixed.
    // The template without its two characters %1 is size() - 2 long: a longer refusal has some
    // reason in it.
    const QString start = noServiceRefusal.left(noServiceRefusal.indexOf(u'('));
    QVERIFY2(answer.refusal.startsWith(start) && answer.refusal.size() > noServiceRefusal.size() - 2,
             qPrintable(answer.refusal));
    // QtDBus keeps a named connection until it is told to drop it.
    if (!address.isEmpty())
        QDBusConnection::disconnectFromBus(busName);
}

// The mock sleeps for 5 s while the caller waits 300 ms, so the answer has to come from the
// timeout.
void TimedatedTest::shouldReturnAtOnceAndGiveUpAfterTheTimeout()
{
    MockTimeService mock(false);
    QVERIFY(mock.start());
    QVERIFY(mock.replaceSetTime(u"import time; time.sleep(5)"_s));
    QObject context;
    Answer answer;
    Timedated(QDBusConnection::systemBus(), 300)
        .setTime(QDateTime::currentDateTimeUtc(), &context, recordInto(answer));
    // The event loop has not run since the call. A setTime that blocked until its timeout would
    // have answered by now.
    QVERIFY(!answer.given);

    // The limit lies below the mock's 5 s, so a late reply from the mock cannot pass for the
    // timeout.
    QTRY_VERIFY_WITH_TIMEOUT(answer.given, 4000);
    QCOMPARE(answer.refusal, noAnswerRefusal);
}

void TimedatedTest::shouldNotAnswerAContextThatIsGone()
{
    MockTimeService mock(false);
    QVERIFY(mock.start());
    const Timedated service(QDBusConnection::systemBus());
    auto closedWindow = std::make_unique<QObject>();
    Answer late;
    service.setTime(QDateTime::currentDateTimeUtc(), closedWindow.get(), recordInto(late));
    // Goes before the event loop has run, so the reply finds its context deleted. The Answer
    // outlives it, so a callback made by mistake is recorded and fails the test.
    closedWindow.reset();

    // Answers come in order: once the second is here, the first has arrived too.
    QObject openWindow;
    Answer answer;
    service.setTime(QDateTime::currentDateTimeUtc(), &openWindow, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QVERIFY(!late.given);
    const std::optional<QList<QVariantList>> calls = mock.setTimeCalls();
    QVERIFY(calls);
    // Losing the context drops the answer but not the request: both calls reached the service.
    QCOMPARE(calls->size(), 2);
}

// Covers errors that would be hard to bring about on a live bus. The known names choose a fixed
// sentence. The message is shown only when the service is not available or the name is not a known
// one.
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
    // Has no message, which shows that the name alone decides.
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
    QTest::newRow("anything else, in the service's words")
        << u"org.freedesktop.DBus.Error.InvalidArgs"_s << u"Invalid absolute time"_s
        << u"The system did not change the clock: its time service refused (Invalid absolute time)."_s;
    // With no message to quote, the name of the error takes its place, so the brackets are never
    // empty.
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
    // Builds the QDBusError from an error message, as a real reply would, so unknown names take
    // the same path.
    QCOMPARE(Timedated::refusalText(QDBusError(QDBusMessage::createError(name, message))), refusal);
}

// D-Bus replies need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TimedatedTest)
#include "timedatedtest.moc"
