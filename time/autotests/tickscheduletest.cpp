/*
 * Checks the arithmetic that places wake-ups on whole seconds: the next second after a timespec,
 * the milliseconds left until it, and the second that a moment belongs to. The functions under
 * test get the time as an argument, so the tables can hold moments before 1970, and neither a real
 * clock nor an event loop is needed. Seconds are rounded down on both sides of 1970, not towards
 * zero.
 */
#include "time/tickschedule.h"

#include <QTest>

class TickScheduleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldWakeAtTheNextSecond_data();
    void shouldWakeAtTheNextSecond();
    void shouldTellTheMillisecondsToTheNextSecond_data();
    void shouldTellTheMillisecondsToTheNextSecond();
    void shouldTellTheSecond_data();
    void shouldTellTheSecond();
};

void TickScheduleTest::shouldWakeAtTheNextSecond_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<long>("nanoseconds");
    QTest::addColumn<qint64>("next");
    // A moment exactly on a second gives the one after it. Otherwise a timer that has just woken
    // would be set for the moment it is in and fire again at once.
    QTest::newRow("at the start of a second, as the timer wakes")
        << qint64(1'766'412'309) << 0L << qint64(1'766'412'310);
    QTest::newRow("just after the start, as a timer wakes late")
        << qint64(1'766'412'309) << 120'000L << qint64(1'766'412'310);
    QTest::newRow("the last nanosecond of a second")
        << qint64(1'766'412'309) << 999'999'999L << qint64(1'766'412'310);
    QTest::newRow("1970") << qint64(0) << 0L << qint64(1);
    // A timespec counts its nanoseconds forwards even before 1970, so -1 s and 500,000,000 ns is
    // half a second before 0.
    QTest::newRow("half a second before 1970") << qint64(-1) << 500'000'000L << qint64(0);
    QTest::newRow("long before 1970") << qint64(-86'400) << 1L << qint64(-86'399);
    // Summer time and the zone's other changes fall on whole seconds, so a wake-up at each second shows them.
    QTest::newRow("as summer time starts in Berlin, 2026")
        << qint64(1'774'746'000 - 1) << 999'000'000L << qint64(1'774'746'000);
}

void TickScheduleTest::shouldWakeAtTheNextSecond()
{
    QFETCH(qint64, seconds);
    QFETCH(long, nanoseconds);
    QFETCH(qint64, next);
    const timespec wake = TickSchedule::nextSecond(timespec{time_t(seconds), nanoseconds});
    QCOMPARE(qint64(wake.tv_sec), next);
    QCOMPARE(wake.tv_nsec, 0L);
}

void TickScheduleTest::shouldTellTheMillisecondsToTheNextSecond_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<int>("toNext");
    // On the second itself a full 1000 ms remain, not 0.
    QTest::newRow("at the start of a second") << qint64(1'766'412'309'000) << 1000;
    QTest::newRow("a millisecond in") << qint64(1'766'412'309'001) << 999;
    QTest::newRow("the last millisecond, as a timer in milliseconds wakes early")
        << qint64(1'766'412'309'999) << 1;
    QTest::newRow("1970") << qint64(0) << 1000;
    QTest::newRow("the last millisecond before 1970") << qint64(-1) << 1;
    QTest::newRow("a second before 1970") << qint64(-1000) << 1000;
    // -1001 lies 999 ms into the second that starts at -2000, so 1 ms remains. With a plain % the
    // remainder would be -1 and the result 1001.
    QTest::newRow("just over a second before 1970") << qint64(-1001) << 1;
}

void TickScheduleTest::shouldTellTheMillisecondsToTheNextSecond()
{
    QFETCH(qint64, msecs);
    QFETCH(int, toNext);
    QCOMPARE(TickSchedule::msecsToNextSecond(msecs), toNext);
}

void TickScheduleTest::shouldTellTheSecond_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<qint64>("second");
    QTest::newRow("start of a second") << qint64(1'766'412'309'000) << qint64(1'766'412'309);
    QTest::newRow("end of a second") << qint64(1'766'412'309'999) << qint64(1'766'412'309);
    QTest::newRow("1970") << qint64(0) << qint64(0);
    QTest::newRow("the last millisecond before 1970") << qint64(-1) << qint64(-1);
    // -1000 is exactly the start of second -1, while -1001 below already belongs to -2. Plain
    // division would give -1 for both.
    QTest::newRow("a whole second before 1970") << qint64(-1000) << qint64(-1);
    QTest::newRow("just over a second before 1970") << qint64(-1001) << qint64(-2);
}

void TickScheduleTest::shouldTellTheSecond()
{
    QFETCH(qint64, msecs);
    QFETCH(qint64, second);
    QCOMPARE(TickSchedule::secondOf(msecs), second);
}

QTEST_APPLESS_MAIN(TickScheduleTest)
#include "tickscheduletest.moc"
