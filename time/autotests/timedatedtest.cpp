/*
 * Checks how Timedated moves the system clock by a difference over D-Bus, and what it tells the
 * user meanwhile. A test that needs the service starts a MockTimeService, may replace its SetTime
 * with Python, calls moveClock with a context and a callback, and runs the event loop until the
 * callback has its text. An empty text means success. A slow service brings two texts, a notice
 * and then the real answer, so that test collects them in a list. initTestCase must pass before
 * anything is sent.
 */
#include "time/timedated.h"

#include "mocktimeservice.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QTest>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The refusals are compared whole, so a new wording in Timedated has to be repeated here.
const QString automaticSyncRefusal =
    u"The system did not change the clock: automatic time synchronisation is on. Turn it off in the "
    u"system's date and time settings first."_s;
const QString authorisationRefusal =
    u"The system did not change the clock: the authorisation to set it was refused or cancelled."_s;
const QString noAnswerRefusal =
    u"The system did not change the clock: its time service did not answer in time."_s;
// %1 takes the words of the bus error.
const QString noServiceRefusal =
    u"The system did not change the clock: its time service (systemd-timedated) is not available (%1)."_s;

} // namespace

class TimedatedTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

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

// An empty problem means that the bus can be used. Otherwise its text becomes the failure message,
// and Qt Test runs none of the other tests.
void TimedatedTest::initTestCase()
{
    const QString problem = MockTimeService::busProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// Shows why a difference is sent instead of a moment: a moment would be out of date by as long as
// the authorisation took.
void TimedatedTest::shouldKeepTheTimeTypedThroughASlowAuthorisation()
{
    // Like systemd-timedated, the mock acts only once the authorisation has taken its time, and then
    // sets its clock from the call.
    MockTimeService mock(false);
    QVERIFY(mock.start());
    // The Python below sets TimeUSec, so the property is added first.
    QVERIFY(mock.addTimeProperty());
    // args[1] is the relative flag. When it is true, args[0] is added to the clock as read after
    // the sleep; when it is false, args[0] is taken as the time itself. Both are in microseconds,
    // hence the division of time_ns.
    QVERIFY(mock.replaceSetTime(
        u"import time\n"
        u"time.sleep(2)\n"
        u"now = time.time_ns() // 1000\n"
        u"self.Set('%1', 'TimeUSec', dbus.UInt64(now + args[0] if args[1] else args[0]))"_s.arg(
            MockTimeService::name)));
    const qint64 ahead = 3600000;
    QObject context;
    ClockAnswer answer;
    Timedated(QDBusConnection::systemBus())
        .moveClock(std::chrono::milliseconds(ahead), &context, recordInto(answer));
    // The mock sleeps for 2 s, so the limit is well above that.
    QTRY_VERIFY_WITH_TIMEOUT(answer.given, 10000);
    // Read right after the answer, so that little time lies between the mock's own reading of the
    // clock and this one.
    const qint64 answered = QDateTime::currentMSecsSinceEpoch();

    QCOMPARE(answer.refusal, QString());
    // The clock now reads what the user asked for, run on by the time the authorisation took.
    const std::optional<qint64> set = mock.timeSet();
    QVERIFY(set);
    // timeSet() is in microseconds, the rest in milliseconds. An absolute time worked out before
    // the call would be about 2000 ms behind here, far outside the 500 ms allowed.
    QVERIFY2(std::abs(*set / 1000 - (answered + ahead)) < 500,
             qPrintable(u"%1 ms from the time asked for"_s.arg(*set / 1000 - (answered + ahead))));
}

// A row without setTime keeps the mock's own SetTime, and automaticSync then decides the outcome.
void TimedatedTest::shouldPassOnTheRefusalOfTheService_data()
{
    QTest::addColumn<bool>("automaticSync");
    QTest::addColumn<QString>("setTime");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("automatic time synchronisation on") << true << QString() << automaticSyncRefusal;
    QTest::newRow("authorisation refused")
        << false << MockTimeService::raising(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Access denied"_s)
        << authorisationRefusal;
    QTest::newRow("interactive authorisation required")
        << false
        << MockTimeService::raising(u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"_s,
                                    u"Interactive authentication required."_s)
        << authorisationRefusal;
    // An error with no sentence of its own is given by its name and its message, so that the user
    // can report both.
    QTest::newRow("a time the service rejects")
        << false
        << MockTimeService::raising(u"org.freedesktop.DBus.Error.InvalidArgs"_s, u"Invalid absolute time"_s)
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Error.InvalidArgs: Invalid absolute time)."_s;
    // dbus-python turns the exception into an error named after its class, with the whole
    // traceback as the message. Only the first line is shown, without its colon.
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
    ClockAnswer answer;
    // The Timedated is a temporary and is gone before the reply comes, so the pending call has to
    // manage without it.
    Timedated(QDBusConnection::systemBus()).moveClock(std::chrono::minutes(1), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QCOMPARE(answer.refusal, refusal);
    const std::optional<QList<QVariantList>> calls = mock.setTimeCalls();
    QVERIFY(calls);
    // A single call shows that the service itself refused and was not asked again.
    QCOMPARE(calls->size(), 1);
}

void TimedatedTest::shouldSayThatThereIsNoTimeService_data()
{
    QTest::addColumn<QString>("busName");
    QTest::addColumn<QString>("address");

    // An empty address means the system bus, where this test has started no mock.
    QTest::newRow("nothing on the bus answers for it") << QString() << QString();
    QTest::newRow("no bus") << u"nowhere"_s << u"unix:path=/nonexistent/quorvane/bus"_s;
}

void TimedatedTest::shouldSayThatThereIsNoTimeService()
{
    QFETCH(QString, busName);
    QFETCH(QString, address);

    // With no socket at the address the connection is never made, and moveClock still has to
    // answer.
    const QDBusConnection bus =
        address.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection::connectToBus(address, busName);
    QObject context;
    ClockAnswer answer;
    Timedated(bus).moveClock(std::chrono::minutes(1), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    // The bus words the reason itself, so only the text before the bracket is fixed. Without the
    // two characters of %1 the template is size() - 2 long, so a longer refusal does hold a
    // reason.
    const QString start = noServiceRefusal.left(noServiceRefusal.indexOf(u'('));
    QVERIFY2(answer.refusal.startsWith(start) && answer.refusal.size() > noServiceRefusal.size() - 2,
             qPrintable(answer.refusal));
    // QtDBus holds a named connection until it is dropped by name.
    if (!address.isEmpty())
        QDBusConnection::disconnectFromBus(busName);
}

void TimedatedTest::shouldWaitForAnAnswerLongAfterAClientWouldHaveGivenUp()
{
    // QtDBus gives up on a call after 25 s unless told otherwise; the service may still act later.
    MockTimeService mock(false);
    QVERIFY(mock.start());
    // Sleeps 1 s longer than QtDBus's own limit, then refuses, so that the late answer can be told
    // from a timeout. This makes the test take about 26 s.
    QVERIFY(mock.replaceSetTime(
        u"import time\ntime.sleep(26)\n"_s +
        MockTimeService::raising(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Access denied"_s)));
    QObject context;
    QStringList news;
    // The 300 ms are the wait before the notice, not the end of the call. A list takes the texts,
    // because the callback runs twice.
    Timedated(QDBusConnection::systemBus(), std::chrono::milliseconds(300))
        .moveClock(std::chrono::hours(1), &context, [&news](const QString &text) { news << text; });
    // The event loop has not run yet, so a text here would mean that moveClock had called back
    // before it returned.
    QVERIFY(news.isEmpty());

    // The notice has to come alone and long before the service answers.
    QTRY_COMPARE_WITH_TIMEOUT(news, QStringList{Timedated::notAnsweredText()}, 2000);
    QTRY_COMPARE_WITH_TIMEOUT(news.size(), 2, 40000);
    // A call given up after 25 s would have brought noAnswerRefusal instead.
    QCOMPARE(news[1], authorisationRefusal);
}

void TimedatedTest::shouldNotAnswerAContextThatIsGone()
{
    MockTimeService mock(false);
    QVERIFY(mock.start());
    const Timedated service(QDBusConnection::systemBus());
    auto closedWindow = std::make_unique<QObject>();
    ClockAnswer late;
    service.moveClock(std::chrono::minutes(1), closedWindow.get(), recordInto(late));
    // Deleted before the event loop has run, so the reply finds no context. The ClockAnswer lives
    // on and would record a callback made by mistake.
    closedWindow.reset();

    // Answers come in order: once the second is here, the first has arrived too.
    QObject openWindow;
    ClockAnswer answer;
    service.moveClock(std::chrono::minutes(1), &openWindow, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QVERIFY(!late.given);
    const std::optional<QList<QVariantList>> calls = mock.setTimeCalls();
    QVERIFY(calls);
    // Only the answer is dropped with its context. The service still received both requests.
    QCOMPARE(calls->size(), 2);
}

// Covers errors that a live bus seldom gives. Known names choose a fixed sentence; the rest are
// shown by name with a shortened message.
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
    // Has no message, so the name alone must choose the sentence.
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
    // The paths and code lines of a traceback mean nothing to a user, so the text ends at the
    // first line break and loses its colon.
    QTest::newRow("a traceback: its first line")
        << u"org.freedesktop.DBus.Python.KeyError"_s
        << u"Traceback (most recent call last):\n  File \"/usr/lib/python3/dist-packages/dbus/service.py\", "
           u"line 712, in _message_cb\n    retval = candidate_method(self, *args, **keywords)\nKeyError: "
           u"'usec_utc'\n"_s
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Python.KeyError: Traceback (most recent call last))."_s;
    // Cut at the first full stop, which is dropped because the refusal adds its own after the
    // bracket.
    QTest::newRow("several sentences: the first")
        << u"org.example.Failed"_s << u"The clock is locked. Try again later. Or never."_s
        << u"The system did not change the clock: its time service refused "
           u"(org.example.Failed: The clock is locked)."_s;
    // The message is 30 + 40 * 5 = 230 characters long. What stays is 30 + 18 * 5 = 120 and the
    // ellipsis; a nineteenth word would make it 125. The cut falls between words, not inside one.
    QTest::newRow("a long sentence: cut at a word")
        << u"org.example.Failed"_s << QString(30, u'x') + QString(u" word"_s).repeated(40)
        << u"The system did not change the clock: its time service refused (org.example.Failed: "_s +
               QString(30, u'x') + QString(u" word"_s).repeated(18) + u"…)."_s;
    // Without a message the name stands alone, with no colon after it.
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
    // The QDBusError is built from an error message, as it would be from a real reply.
    QCOMPARE(Timedated::refusalText(QDBusError(QDBusMessage::createError(name, message))), refusal);
}

// Replies arrive through an event loop, which a core application provides without a display.
QTEST_GUILESS_MAIN(TimedatedTest)
#include "timedatedtest.moc"
