/*
 * Checks the client of the system's time service against a mock on a private bus: which calls it
 * makes, in which order, and what it tells the user about each outcome. A test usually starts the
 * mock, replaces one of its methods with a few lines of Python that wait, refuse or exit, sends a
 * request and runs the event loop until the callback has been called. An empty text stands for a
 * plain success. A request that outlasts the client's patience is told of twice, first as
 * unanswered and then with its real outcome.
 */
#include "time/timedated.h"

#include "base/descriptor.h"
#include "mocktimeservice.h"
#include "privatebus.h"
#include "time/systembus.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>

using namespace Qt::StringLiterals;

namespace {

// The expected texts are spelled out here and not taken from the class under test, so a change of
// its wording shows up as a failure.
const QString automaticSyncRefusal =
    u"The system did not change the clock: automatic time synchronisation is on. Turn it off in the "
    u"system's date and time settings first."_s;
const QString authorisationRefusal =
    u"The system did not change the clock: the authorisation to set it was refused or cancelled."_s;
const QString noAnswerRefusal =
    u"The system did not change the clock: its time service did not answer in time."_s;
const QString previousRequestRefusal =
    u"The system did not change the clock: it is still turning automatic time synchronisation on or off for "
    u"an earlier request. Try again in a moment."_s;
// %1 stands for the reason in the bus's own words. Tests that know the reason fill it in, and the
// others compare only the text before the first bracket.
const QString goneAwayRefusal = u"The time service (systemd-timedated) went away before it answered, so the "
                                u"clock may or may not have changed (%1)."_s;
const QString syncOff = u"Automatic time synchronisation is off now, so the system no longer sets its clock "
                        u"to the network's time. To turn it on again, use the desktop's date and time "
                        u"settings."_s;
// What the template's SetNTP does, after a wait of its own.
QString setNtpAfter(int seconds)
{
    // This replaces the whole body of the mock's SetNTP, so it has to store the new NTP value
    // itself. Without that, synchronisation would stay on and SetTime would go on refusing. %1 is
    // the sleep in seconds, and args[0] is the value asked for.
    return u"import time\ntime.sleep(%1)\nself.Set('org.freedesktop.timedate1', 'NTP', args[0])"_s.arg(
        seconds);
}
const QString noServiceRefusal =
    u"The system did not change the clock: its time service (systemd-timedated) is not available (%1)."_s;
const QString connectionLostRefusal =
    u"The connection to the system bus was lost before the time service (systemd-timedated) answered, so the "
    u"clock may or may not have changed (%1)."_s;
const QString syncGoneAwayRefusal = u"The system did not change the clock. The time service "
                                    u"(systemd-timedated) went away before it answered, "
                                    u"so automatic time synchronisation may or may not be off now (%1)."_s;
const QString syncConnectionLostRefusal =
    u"The system did not change the clock. The connection to the system bus was lost before the time service "
    u"(systemd-timedated) answered, so automatic time synchronisation may or may not be off now (%1)."_s;
const QString unreachableRefusal =
    u"The system did not change the clock: its time service (systemd-timedated) could not be reached (%1)."_s;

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
    void shouldGiveUpOnABusThatNeverSpeaks();
    void shouldWaitForAnAnswerLongAfterAClientWouldHaveGivenUp();
    void shouldNotAnswerAContextThatIsGone();
    void shouldNameTheReasonForEachRefusal_data();
    void shouldNameTheReasonForEachRefusal();

    void shouldTellALateSuccessWhenItComes();
    void shouldSayThatAServiceThatExitsMidCallWentAway();
    void shouldConnectAgainOnceTheBusHasRestarted();
    void shouldSayWhatAGoneServiceOrBusMayHaveChanged_data();
    void shouldSayWhatAGoneServiceOrBusMayHaveChanged();

    void shouldReadWhetherTheServiceKeepsTheClockToTheNetwork_data();
    void shouldReadWhetherTheServiceKeepsTheClockToTheNetwork();
    void shouldTurnSyncOffAndThenSetTheClock();
    void shouldSayWhatBecameOfSyncWhenARequestFails_data();
    void shouldSayWhatBecameOfSyncWhenARequestFails();
    void shouldSetTheClockOnlyOnceSyncIsOffHoweverLongThatTakes();
    void shouldTellWhenTurningSyncOffIsNeverAnswered();
    void shouldSetTheClockOnceTheServiceHasStoppedSyncing_data();
    void shouldSetTheClockOnceTheServiceHasStoppedSyncing();
};

void TimedatedTest::initTestCase()
{
    // A failure in initTestCase() keeps the other tests from running, so a missing bus is reported
    // once, with its reason.
    const QString problem = MockTimeService::busProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TimedatedTest::shouldKeepTheTimeTypedThroughASlowAuthorisation()
{
    SystemBus systemBus;
    // Like systemd-timedated, the mock acts only once the authorisation has taken its time, and then
    // sets its clock from the call.
    MockTimeService mock(false);
    QVERIFY(mock.start());
    // The replaced SetTime below writes the TimeUSec property, and timeSet() reads it back at the
    // end.
    QVERIFY(mock.addTimeProperty());
    // args[0] is the time in microseconds and args[1] tells whether it is relative. The script
    // reads the time after its sleep, so a relative request for 3,600,000 ms ends up an hour ahead
    // of that later moment.
    QVERIFY(mock.replaceSetTime(
        u"import time\n"
        u"time.sleep(2)\n"
        u"now = time.time_ns() // 1000\n"
        u"self.Set('%1', 'TimeUSec', dbus.UInt64(now + args[0] if args[1] else args[0]))"_s.arg(
            MockTimeService::name)));
    const qint64 ahead = 3600000;
    QObject context;
    ClockAnswer answer;
    // The Timedated object is a temporary, gone at the end of this statement, yet its answer comes
    // seconds later. A pending request must therefore not depend on the object that sent it, only
    // on the bus and the context, which outlive it here.
    Timedated(systemBus).moveClock(std::chrono::milliseconds(ahead), &context, recordInto(answer));
    QTRY_VERIFY_WITH_TIMEOUT(answer.given, 10000);
    const qint64 answered = QDateTime::currentMSecsSinceEpoch();

    QCOMPARE(answer.refusal, QString());
    // The clock now reads what the user asked for, run on by the time the authorisation took.
    const std::optional<qint64> set = mock.timeSet();
    QVERIFY(set);
    // The property is in microseconds, hence the division by 1000. Had the client sent an absolute
    // time worked out before the two seconds of authorisation, the clock would be about 2000 ms
    // behind, well outside the 500 ms allowed.
    QVERIFY2(std::abs(*set / 1000 - (answered + ahead)) < 500,
             qPrintable(u"%1 ms from the time asked for"_s.arg(*set / 1000 - (answered + ahead))));
}

void TimedatedTest::shouldPassOnTheRefusalOfTheService_data()
{
    QTest::addColumn<bool>("automaticSync");
    QTest::addColumn<QString>("setTime");
    QTest::addColumn<QString>("refusal");

    // The empty script leaves the mock's own SetTime in place, which refuses because
    // synchronisation is on.
    QTest::newRow("automatic time synchronisation on") << true << QString() << automaticSyncRefusal;
    QTest::newRow("authorisation refused")
        << false << MockTimeService::raising(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Access denied"_s)
        << authorisationRefusal;
    QTest::newRow("interactive authorisation required")
        << false
        << MockTimeService::raising(u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"_s,
                                    u"Interactive authentication required."_s)
        << authorisationRefusal;
    QTest::newRow("a time the service rejects")
        << false
        << MockTimeService::raising(u"org.freedesktop.DBus.Error.InvalidArgs"_s, u"Invalid absolute time"_s)
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Error.InvalidArgs: Invalid absolute time)."_s;
    QTest::newRow("an earlier change of synchronisation still under way")
        << false
        << MockTimeService::raising(u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled"_s,
                                    u"Previous request is not finished, refusing."_s)
        << previousRequestRefusal;
    // An exception in the mock's Python reaches the client as an error named after its type, with
    // the traceback as its message. The text keeps the first line of it, without the colon at its
    // end.
    QTest::newRow("a service that fails in its own code")
        << false << u"raise KeyError('usec_utc')"_s
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Python.KeyError: Traceback (most recent call last))."_s;
}

void TimedatedTest::shouldPassOnTheRefusalOfTheService()
{
    SystemBus systemBus;
    QFETCH(bool, automaticSync);
    QFETCH(QString, setTime);
    QFETCH(QString, refusal);

    MockTimeService mock(automaticSync);
    QVERIFY(mock.start());
    if (!setTime.isEmpty())
        QVERIFY(mock.replaceSetTime(setTime));
    QObject context;
    ClockAnswer answer;
    Timedated(systemBus).moveClock(std::chrono::minutes(1), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QCOMPARE(answer.refusal, refusal);
    const std::optional<QList<QVariantList>> calls = mock.setTimeCalls();
    QVERIFY(calls);
    // One call and no more: a plain moveClock() doesn't try again after a refusal, not even when
    // an earlier request is still under way.
    QCOMPARE(calls->size(), 1);
}

void TimedatedTest::shouldSayThatThereIsNoTimeService_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("nothing on the bus answers for it") << QString() << noServiceRefusal;
    QTest::newRow("no bus") << u"unix:path=/nonexistent/quorvane/bus"_s << unreachableRefusal;
}

void TimedatedTest::shouldSayThatThereIsNoTimeService()
{
    QFETCH(QString, address);
    QFETCH(QString, refusal);

    SystemBus systemBus(address);
    QObject context;
    ClockAnswer answer;
    Timedated(systemBus).moveClock(std::chrono::minutes(1), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    const QString start = refusal.left(refusal.indexOf(u'('));
    // The reason in brackets is worded by the bus, so only the text before the first bracket is
    // compared. The length check takes off the two characters of %1 and asks for more than what is
    // left, so that a reason has to be there.
    QVERIFY2(answer.refusal.startsWith(start) && answer.refusal.size() > refusal.size() - 2,
             qPrintable(answer.refusal));
}

void TimedatedTest::shouldGiveUpOnABusThatNeverSpeaks()
{
    // A hung daemon: its socket takes connections, and nobody reads them.
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(u"bus"_s));
    const Descriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    // The structure starts out zeroed, so the path copied into it below ends in a zero byte.
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    QVERIFY(::bind(listening.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0);
    // The kernel completes connections to a listening socket without an accept(). The client
    // therefore connects, and then waits for a greeting that never comes.
    QVERIFY(::listen(listening.get(), 8) == 0);

    // The 500 ms is how long the client waits for the bus to speak, and it comes back in the
    // refusal as "0.5 seconds".
    SystemBus systemBus(u"unix:path="_s + QString::fromUtf8(path), std::chrono::milliseconds(500));
    QObject context;
    ClockAnswer answer;
    // The clock's thread goes on meanwhile: its timers fire while the request waits.
    int ticksWhileWaiting = 0;
    QTimer ticker;
    ticker.setInterval(10);
    // Only ticks before the answer count. At one each 10 ms there is room for dozens within the
    // 500 ms, so a count of 0 or 1 means that the wait blocked this thread.
    connect(&ticker, &QTimer::timeout, &context, [&] { ticksWhileWaiting += answer.given ? 0 : 1; });
    ticker.start();
    Timedated(systemBus).moveClock(std::chrono::minutes(1), &context, recordInto(answer));
    // The request must come back before it has an answer: connecting to the silent bus may not
    // hold up the caller.
    QVERIFY(!answer.given);
    QTRY_VERIFY_WITH_TIMEOUT(answer.given, 30000);

    QVERIFY2(ticksWhileWaiting > 1, qPrintable(QString::number(ticksWhileWaiting)));
    QVERIFY2(answer.refusal.startsWith(unreachableRefusal.left(unreachableRefusal.indexOf(u'('))) &&
                 answer.refusal.contains(u"did not answer within 0.5 seconds"_s),
             qPrintable(answer.refusal));
}

void TimedatedTest::shouldWaitForAnAnswerLongAfterAClientWouldHaveGivenUp()
{
    SystemBus systemBus;
    // QtDBus gives up on a call after 25 s unless told otherwise; the service may still act later.
    MockTimeService mock(false);
    QVERIFY(mock.start());
    // The sleep of 26 s is just past QtDBus's usual limit. A client that kept to that limit would
    // report a timeout, and the refusal that follows the sleep would never be told.
    QVERIFY(mock.replaceSetTime(
        u"import time\ntime.sleep(26)\n"_s +
        MockTimeService::raising(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Access denied"_s)));
    QObject context;
    QStringList news;
    // With a patience of 300 ms the callback runs twice, so the texts are gathered in a list.
    Timedated(systemBus, std::chrono::milliseconds(300))
        .moveClock(std::chrono::hours(1), &context, [&news](const QString &text, bool) { news << text; });
    QVERIFY(news.isEmpty());

    // The first text has to come long before the service answers. It is news of the delay and
    // doesn't end the request.
    QTRY_COMPARE_WITH_TIMEOUT(news, QStringList{Timedated::notAnsweredText()}, 2000);
    // 40 s leaves room for the 26 s that the mock sleeps.
    QTRY_COMPARE_WITH_TIMEOUT(news.size(), 2, 40000);
    QCOMPARE(news[1], authorisationRefusal);
}

void TimedatedTest::shouldNotAnswerAContextThatIsGone()
{
    SystemBus systemBus;
    MockTimeService mock(false);
    QVERIFY(mock.start());
    // The script sleeps and then returns normally, so the first request succeeds, but only after
    // the test has had time to close the window.
    QVERIFY(mock.replaceSetTime(u"import time\ntime.sleep(1)"_s));
    const Timedated service(systemBus);
    // Held by pointer so that the test can destroy it in the middle of the request, as closing a
    // window would.
    auto closedWindow = std::make_unique<QObject>();
    ClockAnswer late;
    service.moveClock(std::chrono::minutes(1), closedWindow.get(), recordInto(late));
    // Gone once the call has reached the service: the mock tells of it once it has answered.
    QTRY_COMPARE(mock.setTimeCalls().value_or(QList<QVariantList>()).size(), 1);
    closedWindow.reset();

    // Answers come in order: once the second is here, the first has arrived too.
    QObject openWindow;
    ClockAnswer answer;
    service.moveClock(std::chrono::minutes(1), &openWindow, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QVERIFY(!late.given);
    const std::optional<QList<QVariantList>> calls = mock.setTimeCalls();
    QVERIFY(calls);
    // The first call counts too: destroying the context silences the answer but doesn't take back
    // the request.
    QCOMPARE(calls->size(), 2);
}

void TimedatedTest::shouldNameTheReasonForEachRefusal_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("refusal");

    // This error name is shared with the next row. Only the message tells a change still under
    // way, which passes by itself, from synchronisation that the user has to turn off.
    QTest::newRow("an earlier change of synchronisation")
        << u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled"_s
        << u"Previous request is not finished, refusing."_s << previousRequestRefusal;
    QTest::newRow("automatic synchronisation")
        << u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled"_s
        << u"Automatic time synchronization is enabled"_s << automaticSyncRefusal;
    QTest::newRow("access denied") << u"org.freedesktop.DBus.Error.AccessDenied"_s << u"Permission denied"_s
                                   << authorisationRefusal;
    QTest::newRow("interactive authorisation required")
        << u"org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"_s << QString()
        << authorisationRefusal;
    // NoReply also has two meanings. When the recipient has left the bus, the clock may have
    // changed, while the next row's message means only that no answer came in time.
    QTest::newRow("the service left the bus mid-call")
        << u"org.freedesktop.DBus.Error.NoReply"_s
        << u"Message recipient disconnected from message bus without replying"_s
        << goneAwayRefusal.arg(u"Message recipient disconnected from message bus without replying"_s);
    QTest::newRow("no reply") << u"org.freedesktop.DBus.Error.NoReply"_s << u"Did not receive a reply."_s
                              << noAnswerRefusal;
    QTest::newRow("timed out") << u"org.freedesktop.DBus.Error.Timeout"_s << QString() << noAnswerRefusal;
    QTest::newRow("service unknown")
        << u"org.freedesktop.DBus.Error.ServiceUnknown"_s
        << u"The name org.freedesktop.timedate1 was not provided by any .service files"_s
        << noServiceRefusal.arg(
               u"The name org.freedesktop.timedate1 was not provided by any .service files"_s);
    // A service that the bus can't start is treated like one that it doesn't know, with the reason
    // kept in brackets.
    QTest::newRow("service failed to start")
        << u"org.freedesktop.DBus.Error.Spawn.ChildExited"_s << u"Process exited with status 1"_s
        << noServiceRefusal.arg(u"Process exited with status 1"_s);
    QTest::newRow("the connection lost mid-call")
        << u"org.freedesktop.DBus.Error.Disconnected"_s << u"Not connected to D-Bus server"_s
        << connectionLostRefusal.arg(u"Not connected to D-Bus server"_s);
    QTest::newRow("anything else, by name and in the service's words")
        << u"org.freedesktop.DBus.Error.InvalidArgs"_s << u"Invalid absolute time"_s
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Error.InvalidArgs: Invalid absolute time)."_s;
    // The message is cut at its first line break, and the colon before it goes as well, so the
    // brackets close neatly after "last call)".
    QTest::newRow("a traceback: its first line")
        << u"org.freedesktop.DBus.Python.KeyError"_s
        << u"Traceback (most recent call last):\n  File \"/usr/lib/python3/dist-packages/dbus/service.py\", "
           u"line 712, in _message_cb\n    retval = candidate_method(self, *args, **keywords)\nKeyError: "
           u"'usec_utc'\n"_s
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Python.KeyError: Traceback (most recent call last))."_s;
    // Cut after the first sentence, whose full stop is dropped because the text around it brings
    // its own.
    QTest::newRow("several sentences: the first")
        << u"org.example.Failed"_s << u"The clock is locked. Try again later. Or never."_s
        << u"The system did not change the clock: its time service refused "
           u"(org.example.Failed: The clock is locked)."_s;
    // The message has 30 + 40 × 5 = 230 characters. What stays is 30 + 18 × 5 = 120 of them,
    // ending at a whole word, and then the ellipsis.
    QTest::newRow("a long sentence: cut at a word")
        << u"org.example.Failed"_s << QString(30, u'x') + QString(u" word"_s).repeated(40)
        << u"The system did not change the clock: its time service refused (org.example.Failed: "_s +
               QString(30, u'x') + QString(u" word"_s).repeated(18) + u"…)."_s;
    // With an empty message the name stands alone, without a colon after it.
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
    // The error is built by hand and translated directly, so these rows need neither a bus nor a
    // mock.
    QCOMPARE(Timedated::refusalText(QDBusError(QDBusMessage::createError(name, message))), refusal);
}

void TimedatedTest::shouldTellALateSuccessWhenItComes()
{
    SystemBus systemBus;
    MockTimeService mock(false);
    QVERIFY(mock.start());
    // The sleep of two seconds is ten times the patience of 200 ms, so the notice of the delay
    // comes first.
    QVERIFY(mock.replaceSetTime(u"import time\ntime.sleep(2)"_s));
    QObject context;
    QStringList news;
    Timedated(systemBus, std::chrono::milliseconds(200))
        .moveClock(std::chrono::hours(1), &context, [&news](const QString &text, bool) { news << text; });

    QTRY_COMPARE_WITH_TIMEOUT(news.size(), 2, 20000);
    // A success in good time gives an empty text, but here the user has already read that no
    // answer came, so the success needs words of its own.
    QCOMPARE(news, (QStringList{Timedated::notAnsweredText(), Timedated::lateSuccessText()}));
}

void TimedatedTest::shouldSayThatAServiceThatExitsMidCallWentAway()
{
    SystemBus systemBus;
    MockTimeService mock(false);
    QVERIFY(mock.start());
    // os._exit() ends the mock's process at once, before it can reply. The bus sees its peer leave
    // and answers the waiting caller with an error in its place.
    QVERIFY(mock.replaceSetTime(u"import os\nos._exit(3)"_s));
    QObject context;
    ClockAnswer answer;
    Timedated(systemBus).moveClock(std::chrono::minutes(1), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    const QString start = goneAwayRefusal.left(goneAwayRefusal.indexOf(u'('));
    QVERIFY2(answer.refusal.startsWith(start), qPrintable(answer.refusal));
    // Shows that the mock really ended during the call, so that the text above was given for the
    // right reason.
    QVERIFY(!mock.isRunning());
}

void TimedatedTest::shouldConnectAgainOnceTheBusHasRestarted()
{
    // The test stops and restarts this bus, so it has one of its own and leaves the bus that the
    // other tests use alone.
    PrivateBus bus;
    QVERIFY(bus.start());
    SystemBus systemBus(bus.address());
    QObject context;
    // Gives no value if the wait runs out, which keeps a missing answer apart from the empty
    // string that means success.
    const auto moveClock = [&] {
        ClockAnswer answer;
        Timedated(systemBus).moveClock(std::chrono::minutes(1), &context, recordInto(answer));
        return QTest::qWaitFor([&answer] { return answer.given; }) ? std::optional(answer.refusal)
                                                                   : std::nullopt;
    };
    {
        // The inner block ends the first mock before its bus is stopped.
        MockTimeService mock(false, true, bus.address());
        QVERIFY(mock.start());
        QCOMPARE(moveClock(), QString());
    }

    // As on an upgrade: the bus goes, and comes back at the same address with the service on it.
    bus.stop();
    // With the bus gone the request still has to be answered, with a refusal and not with silence.
    const std::optional<QString> whileGone = moveClock();
    QVERIFY(whileGone);
    QVERIFY2(whileGone->startsWith(noServiceRefusal.left(noServiceRefusal.indexOf(u'('))),
             qPrintable(*whileGone));
    QVERIFY(bus.start());
    MockTimeService mock(false, true, bus.address());
    QVERIFY(mock.start());

    // This is still the SystemBus object from before the restart, so it has to notice the lost
    // connection and open a new one.
    QCOMPARE(moveClock(), QString());
    // This mock was started after the restart, so the call from before it isn't in the count. One
    // call also shows that the request made while the bus was gone wasn't sent later.
    QCOMPARE(mock.setTimeCalls().value_or(QList<QVariantList>()).size(), 1);
}

void TimedatedTest::shouldReadWhetherTheServiceKeepsTheClockToTheNetwork_data()
{
    QTest::addColumn<bool>("ntp");
    QTest::addColumn<bool>("canNtp");
    QTest::addColumn<bool>("on");

    QTest::newRow("synchronisation on") << true << true << true;
    QTest::newRow("synchronisation off") << false << true << false;
    // Synchronisation that the service can't turn off is read as off, because the answer is there
    // to tell whether there is something to turn off.
    QTest::newRow("on, but the service cannot turn it off") << true << false << false;
}

void TimedatedTest::shouldReadWhetherTheServiceKeepsTheClockToTheNetwork()
{
    SystemBus systemBus;
    QFETCH(bool, ntp);
    QFETCH(bool, canNtp);
    QFETCH(bool, on);

    MockTimeService mock(ntp, canNtp);
    QVERIFY(mock.start());
    QObject context;
    std::optional<bool> read;
    Timedated(systemBus).readAutomaticSync(&context, [&read](bool answer) { read = answer; });
    QTRY_VERIFY(read);
    QCOMPARE(*read, on);

    // Where nothing answers for the service, or the bus is gone, there is nothing to turn off.
    read.reset();
    // The reset above matters: the wait below would otherwise end at once with the answer of the
    // first read.
    SystemBus noBus(u"unix:path=/nonexistent/quorvane/bus"_s);
    Timedated(noBus).readAutomaticSync(&context, [&read](bool answer) { read = answer; });
    QTRY_VERIFY(read);
    QCOMPARE(*read, false);
}

void TimedatedTest::shouldTurnSyncOffAndThenSetTheClock()
{
    SystemBus systemBus;
    MockTimeService mock(true);
    QVERIFY(mock.start());
    QObject context;
    ClockAnswer answer;
    int asked = 0;
    // The difference is handed over as a function and not as a number, so that it can be worked
    // out late. The counter shows how often that happens.
    Timedated(systemBus).turnOffSyncAndMoveClock(
        [&asked] {
            ++asked;
            return std::chrono::milliseconds(90000);
        },
        &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    // Even a full success has a text here, because the user has to learn that synchronisation
    // stays off.
    QCOMPARE(answer.refusal, u"The system changed the clock. "_s + syncOff);
    // The difference is taken when the clock is set, after synchronisation has gone off.
    QCOMPARE(asked, 1);
    QStringList calls = mock.methodsCalled().value_or(QStringList());
    // The client may make other calls on the way, so only the two that change something are
    // compared.
    calls.removeIf([](const QString &method) { return method != u"SetNTP"_s && method != u"SetTime"_s; });
    qInfo() << "calls, in order:" << calls << "SetNTP"
            << mock.callsOf(u"SetNTP"_s).value_or(QList<QVariantList>()) << "SetTime"
            << mock.setTimeCalls().value_or(QList<QVariantList>());
    QCOMPARE(calls, (QStringList{u"SetNTP"_s, u"SetTime"_s}));
    // The arguments are the new state, off, and the permission to ask the user for authorisation.
    QCOMPARE(mock.callsOf(u"SetNTP"_s), (QList<QVariantList>{{false, true}}));
    // 90,000 ms become 90,000,000 µs, sent as a relative time.
    QCOMPARE(mock.setTimeCalls(),
             (QList<QVariantList>{{QVariant::fromValue(Q_INT64_C(90000000)), true, true}}));
}

void TimedatedTest::shouldSayWhatBecameOfSyncWhenARequestFails_data()
{
    QTest::addColumn<QString>("setNtp");
    QTest::addColumn<QString>("setTime");
    QTest::addColumn<QString>("news");
    QTest::addColumn<QStringList>("calls");

    // When synchronisation can't be turned off, SetTime is not sent at all, and the text says
    // nothing of synchronisation because it hasn't changed.
    QTest::newRow("turning it off refused")
        << MockTimeService::raising(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Access denied"_s)
        << QString() << authorisationRefusal << QStringList{u"SetNTP"_s};
    QTest::newRow("turning it off fails")
        << u"raise KeyError('use_ntp')"_s << QString()
        << u"The system did not change the clock: its time service refused "
           u"(org.freedesktop.DBus.Python.KeyError: Traceback (most recent call last))."_s
        << QStringList{u"SetNTP"_s};
    // Here the first step has taken effect and the second has not. The text has to give both: the
    // refusal, and after a blank line that synchronisation is off now.
    QTest::newRow("off, but setting the clock refused")
        << QString()
        << MockTimeService::raising(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Access denied"_s)
        << authorisationRefusal + u"\n\n"_s + syncOff << QStringList{u"SetNTP"_s, u"SetTime"_s};
}

void TimedatedTest::shouldSayWhatBecameOfSyncWhenARequestFails()
{
    SystemBus systemBus;
    QFETCH(QString, setNtp);
    QFETCH(QString, setTime);
    QFETCH(QString, news);
    QFETCH(QStringList, calls);

    MockTimeService mock(true);
    QVERIFY(mock.start());
    // An empty script keeps the mock's own method. The signature "bb" stands for SetNTP's two
    // booleans.
    if (!setNtp.isEmpty())
        QVERIFY(mock.replaceMethod(u"SetNTP"_s, u"bb"_s, setNtp));
    if (!setTime.isEmpty())
        QVERIFY(mock.replaceSetTime(setTime));
    QObject context;
    ClockAnswer answer;
    Timedated(systemBus).turnOffSyncAndMoveClock([] { return std::chrono::milliseconds(60000); }, &context,
                                                 recordInto(answer));
    QTRY_VERIFY(answer.given);

    QCOMPARE(answer.refusal, news);
    QStringList called = mock.methodsCalled().value_or(QStringList());
    called.removeIf([](const QString &method) { return method != u"SetNTP"_s && method != u"SetTime"_s; });
    QCOMPARE(called, calls);
}

void TimedatedTest::shouldSetTheClockOnlyOnceSyncIsOffHoweverLongThatTakes()
{
    SystemBus systemBus;
    // As timedated's does, this SetNTP answers once the synchronisation service has stopped; its SetTime
    // refuses while synchronisation is on.
    MockTimeService mock(true);
    QVERIFY(mock.start());
    // Two seconds against a patience of 200 ms: the client tells of the delay, but has to go on
    // waiting for SetNTP before it sends SetTime.
    QVERIFY(mock.replaceMethod(u"SetNTP"_s, u"bb"_s, setNtpAfter(2)));
    QObject context;
    QStringList news;
    Timedated(systemBus, std::chrono::milliseconds(200))
        .turnOffSyncAndMoveClock([] { return std::chrono::milliseconds(60000); }, &context,
                                 [&news](const QString &text, bool) { news << text; });

    QTRY_COMPARE_WITH_TIMEOUT(news.size(), 2, 20000);
    QCOMPARE(news,
             (QStringList{Timedated::notAnsweredText(), u"The system changed the clock. "_s + syncOff}));
    // A single call shows that SetTime was neither sent early, which would have been refused and
    // needed a repeat, nor sent twice.
    QCOMPARE(mock.setTimeCalls().value_or(QList<QVariantList>()).size(), 1);
}

void TimedatedTest::shouldTellWhenTurningSyncOffIsNeverAnswered()
{
    SystemBus systemBus;
    MockTimeService mock(true);
    QVERIFY(mock.start());
    // 600 s is far longer than the test waits, so for the test the answer never comes.
    QVERIFY(mock.replaceMethod(u"SetNTP"_s, u"bb"_s, setNtpAfter(600)));
    auto context = std::make_unique<QObject>();
    QStringList news;
    int asked = 0;
    Timedated(systemBus, std::chrono::milliseconds(200))
        .turnOffSyncAndMoveClock(
            [&asked] {
                ++asked;
                return std::chrono::milliseconds(60000);
            },
            context.get(), [&news](const QString &text, bool) { news << text; });

    QTRY_COMPARE(news, QStringList{Timedated::notAnsweredText()});
    // No SetTime goes while SetNTP has not answered.
    QCOMPARE(asked, 0);
    // The context goes while news and asked still exist. They are declared after it and would
    // otherwise be destroyed first, though the callback bound to it refers to them.
    context.reset();
}

void TimedatedTest::shouldSetTheClockOnceTheServiceHasStoppedSyncing_data()
{
    QTest::addColumn<QString>("setNtp");
    QTest::addColumn<int>("settlingMs");
    QTest::addColumn<QString>("news");
    QTest::addColumn<bool>("set");

    // As timedated 252 does: SetNTP answers once the stop is queued, and SetTime refuses until it has run.
    const QString stoppingLater =
        u"from gi.repository import GLib\n"
        u"GLib.timeout_add(1500, lambda s=self, a=args: s.Set('org.freedesktop.timedate1', 'NTP', a[0]) and False)"_s;
    // The default settling time has to be longer than the 1.5 s for this row to succeed.
    QTest::newRow("stopped 1.5 s after the answer")
        << stoppingLater << int(Timedated::defaultSyncSettling.count())
        << u"The system changed the clock. "_s + syncOff << true;
    // With 500 ms to settle, the client gives up about a second before the mock's timer turns
    // synchronisation off. The limit is named in the text as "0.5 seconds".
    QTest::newRow("still stopping when the settling time is over")
        << stoppingLater << 500
        << u"The system did not change the clock: 0.5 seconds after it agreed to turn automatic time "
           u"synchronisation off, it was still doing so. Try again in a moment."_s
        << false;
}

void TimedatedTest::shouldSetTheClockOnceTheServiceHasStoppedSyncing()
{
    QFETCH(QString, setNtp);
    QFETCH(int, settlingMs);
    QFETCH(QString, news);
    QFETCH(bool, set);

    SystemBus systemBus;
    MockTimeService mock(true);
    QVERIFY(mock.start());
    QVERIFY(mock.addTimeProperty());
    // The script only starts a timer and returns, so SetNTP is answered while the NTP property is
    // still on. The timer's function gives a false value, which makes it run once and not again.
    QVERIFY(mock.replaceMethod(u"SetNTP"_s, u"bb"_s, setNtp));
    // %2 is put behind the indentation of the if, so the code that raises the error has to be a
    // single line. SetTime looks at the NTP property at each call, and thus refuses until the
    // timer has run and works from then on.
    QVERIFY(mock.replaceSetTime(
        u"import time\n"
        u"if self.Get('%1', 'NTP'):\n"
        u"    %2\n"
        u"self.Set('%1', 'TimeUSec', dbus.UInt64(time.time_ns() // 1000 + args[0]))"_s.arg(
            MockTimeService::name,
            MockTimeService::raising(u"org.freedesktop.timedate1.AutomaticTimeSyncEnabled"_s,
                                     u"Previous request is not finished, refusing."_s))));
    QObject context;
    QStringList told;
    // The default patience keeps the notice of a delay out of the way, so exactly one text is
    // expected below.
    Timedated(systemBus, Timedated::defaultPatience, std::chrono::milliseconds(settlingMs))
        .turnOffSyncAndMoveClock([] { return std::chrono::milliseconds(60000); }, &context,
                                 [&told](const QString &text, bool) { told << text; });
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 40000);

    QCOMPARE(told, QStringList{news});
    // The property gets a time only when a SetTime call is carried out, so the row that gives up
    // has to leave it without one.
    QCOMPARE(mock.timeSet().has_value(), set);
    // The first SetTime comes before synchronisation has stopped and is refused. A second call
    // shows that the client tried again by itself, in the row that succeeds as well as in the one
    // that gives up.
    QVERIFY(mock.setTimeCalls().value_or(QList<QVariantList>()).size() >= 2);
}

void TimedatedTest::shouldSayWhatAGoneServiceOrBusMayHaveChanged_data()
{
    QTest::addColumn<bool>("turnSyncOff");
    QTest::addColumn<bool>("busGoes");
    QTest::addColumn<QString>("news");

    // The reason in brackets depends on the bus, so the rows keep only the text before the first
    // bracket, to be compared as the start of the answer.
    QTest::newRow("setting the clock, the service exits")
        << false << false << goneAwayRefusal.left(goneAwayRefusal.indexOf(u'('));
    QTest::newRow("setting the clock, the bus restarts")
        << false << true << connectionLostRefusal.left(connectionLostRefusal.indexOf(u'('));
    QTest::newRow("turning synchronisation off, the service exits")
        << true << false << syncGoneAwayRefusal.left(syncGoneAwayRefusal.indexOf(u'('));
    QTest::newRow("turning synchronisation off, the bus restarts")
        << true << true << syncConnectionLostRefusal.left(syncConnectionLostRefusal.indexOf(u'('));
}

// The call had reached the service: the clock, or synchronisation, may have changed, or not.
void TimedatedTest::shouldSayWhatAGoneServiceOrBusMayHaveChanged()
{
    QFETCH(bool, turnSyncOff);
    QFETCH(bool, busGoes);
    QFETCH(QString, news);

    PrivateBus bus;
    QVERIFY(bus.start());
    SystemBus systemBus(bus.address());
    // Synchronisation starts out on only in the rows that turn it off, as the mock refuses SetTime
    // while it is on.
    MockTimeService mock(turnSyncOff, true, bus.address());
    QVERIFY(mock.start());
    // The method leaves a mark once the call has reached it, as the mock itself answers no question
    // while it sleeps.
    QTemporaryDir dir;
    const QString reached = dir.filePath(u"reached"_s);
    // The signature has to fit the replaced method: "bb" for SetNTP, and "xbb" for SetTime with
    // its 64-bit microseconds in front. Where the bus goes, the script leaves the mark and sleeps,
    // which keeps the call open. Where the service goes, its exit ends the call and no mark is
    // needed.
    QVERIFY(mock.replaceMethod(turnSyncOff ? u"SetNTP"_s : u"SetTime"_s, turnSyncOff ? u"bb"_s : u"xbb"_s,
                               busGoes
                                   ? u"open('%1', 'w').close()\nimport time\ntime.sleep(30)"_s.arg(reached)
                                   : u"import os\nos._exit(3)"_s));
    QObject context;
    ClockAnswer answer;
    if (turnSyncOff)
        Timedated(systemBus).turnOffSyncAndMoveClock([] { return std::chrono::milliseconds(60000); },
                                                     &context, recordInto(answer));
    else
        Timedated(systemBus).moveClock(std::chrono::minutes(1), &context, recordInto(answer));
    if (busGoes) {
        // Stopping the bus before the call has arrived would test another case, in which nothing
        // can have changed.
        QTRY_VERIFY(QFile::exists(reached));
        bus.stop();
    }
    // The 20 s are shorter than the 30 s that the mock sleeps, so the answer has to come from the
    // loss of the connection and not from the mock waking up.
    QTRY_VERIFY_WITH_TIMEOUT(answer.given, 20000);

    QVERIFY2(answer.refusal.startsWith(news), qPrintable(answer.refusal));
}

// Gives the tests a QCoreApplication, whose event loop delivers the D-Bus answers and timers they
// wait for, without needing a display.
QTEST_GUILESS_MAIN(TimedatedTest)
#include "timedatedtest.moc"
