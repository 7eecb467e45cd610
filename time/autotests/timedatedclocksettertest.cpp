/*
 * Checks that the clock setter turns a wish to move the clock into the right calls to the time
 * service. A mock service records the calls, while the answers come back later through callbacks,
 * so the tests run the event loop until one has arrived. The mock is started before the setter is
 * asked, with automatic synchronisation on or off as the test needs.
 */
#include "time/timedatedclocksetter.h"

#include "mocktimeservice.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The clock setter of the running program asks the system's time service, here a mock on a private
// system bus.
class TimedatedClockSetterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void shouldAskToMoveTheClockByTheDifference_data();
    void shouldAskToMoveTheClockByTheDifference();
    void shouldTurnAutomaticSyncOffBeforeMovingTheClock();
};

void TimedatedClockSetterTest::initTestCase()
{
    const QString problem = MockTimeService::busProblem();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TimedatedClockSetterTest::shouldAskToMoveTheClockByTheDifference_data()
{
    QTest::addColumn<qint64>("msecs");

    QTest::newRow("an hour ahead") << Q_INT64_C(3600000);
    QTest::newRow("twenty seconds back") << Q_INT64_C(-20000);
    QTest::newRow("a quarter of a second ahead") << Q_INT64_C(250);
    QTest::newRow("a year back") << Q_INT64_C(-31536000000);
}

void TimedatedClockSetterTest::shouldAskToMoveTheClockByTheDifference()
{
    QFETCH(qint64, msecs);

    MockTimeService mock(false);
    QVERIFY(mock.start());
    TimedatedClockSetter setter;
    QObject context;
    ClockAnswer answer;
    setter.moveSystemClock(std::chrono::milliseconds(msecs), &context, recordInto(answer));
    QTRY_VERIFY(answer.given);

    QCOMPARE(answer.refusal, QString());
    // The service counts in microseconds, so 250 ms has to arrive as 250,000. The two flags are
    // SetTime's relative and interactive: the value is a difference, and the user may be asked for
    // authorisation.
    const QList<QVariantList> expected{{QVariant::fromValue(msecs * 1000), true, true}};
    QCOMPARE(mock.setTimeCalls(), expected);
}

void TimedatedClockSetterTest::shouldTurnAutomaticSyncOffBeforeMovingTheClock()
{
    MockTimeService mock(true);
    QVERIFY(mock.start());
    TimedatedClockSetter setter;
    QObject context;
    // Empty until the callback has run, which keeps "no answer yet" apart from an answer of false.
    std::optional<bool> on;
    setter.readAutomaticTimeSync(&context, [&on](bool answer) { on = answer; });
    QTRY_VERIFY(on);
    QVERIFY(*on);

    ClockAnswer answer;
    setter.turnOffTimeSyncAndMoveSystemClock([] { return std::chrono::milliseconds(-20000); }, &context,
                                             recordInto(answer));
    QTRY_VERIFY(answer.given);
    QVERIFY2(answer.refusal.startsWith(
                 u"The system changed the clock. Automatic time synchronisation is off now"_s),
             qPrintable(answer.refusal));
    QStringList calls = mock.methodsCalled().value_or(QStringList());
    // Other calls may be recorded as well, so just the two whose order matters are kept.
    calls.removeIf([](const QString &method) { return method != u"SetNTP"_s && method != u"SetTime"_s; });
    QCOMPARE(calls, (QStringList{u"SetNTP"_s, u"SetTime"_s}));
    QCOMPARE(mock.setTimeCalls(),
             (QList<QVariantList>{{QVariant::fromValue(Q_INT64_C(-20000000)), true, true}}));

    // Off now, as the service tells.
    on.reset();
    // Without the reset above, the first answer would satisfy the wait before the new one had
    // come.
    setter.readAutomaticTimeSync(&context, [&on](bool answer) { on = answer; });
    QTRY_VERIFY(on);
    QVERIFY(!*on);
}

QTEST_GUILESS_MAIN(TimedatedClockSetterTest)
#include "timedatedclocksettertest.moc"
