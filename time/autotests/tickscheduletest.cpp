/*
 * Checks the arithmetic of TickSchedule on milliseconds since 1970: how far a moment lies past its
 * tenth of a second, whether that is off the beat, how long the next tenth is away, and which
 * second it belongs to. The rows reach before 1970, where C++ division and remainder round towards
 * zero but the results must round down.
 */
#include "time/tickschedule.h"

#include <QTest>

class TickScheduleTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldPlaceTicksOnTheTenths_data();
    void shouldPlaceTicksOnTheTenths();
    void shouldTellTheSecond_data();
    void shouldTellTheSecond();
};

// phase and toNextBeat add up to 100 in each row. On a tenth itself the next beat is 100 ms away,
// not 0.
void TickScheduleTest::shouldPlaceTicksOnTheTenths_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("offBeat");
    QTest::addColumn<int>("toNextBeat");
    QTest::newRow("on a tenth") << qint64(1'766'412'309'100) << 0 << false << 100;
    QTest::newRow("as late as a tick may be") << qint64(1'766'412'309'103) << 3 << false << 97;
    QTest::newRow("a millisecond too late") << qint64(1'766'412'309'104) << 4 << true << 96;
    // Only lateness is tolerated: one millisecond early is phase 99 and so off the beat.
    QTest::newRow("just before a tenth, as an early tick") << qint64(1'766'412'309'199) << 99 << true << 1;
    QTest::newRow("the first tenth of 1970") << qint64(0) << 0 << false << 100;
    // In C++, -1 % 100 is -1, but the tenth began at -100, so the phase is 99.
    QTest::newRow("before 1970") << qint64(-1) << 99 << true << 1;
    QTest::newRow("a tenth before 1970") << qint64(-100) << 0 << false << 100;
    QTest::newRow("late, before 1970") << qint64(-98) << 2 << false << 98;
}

void TickScheduleTest::shouldPlaceTicksOnTheTenths()
{
    QFETCH(qint64, msecs);
    QFETCH(int, phase);
    QFETCH(bool, offBeat);
    QFETCH(int, toNextBeat);
    QCOMPARE(TickSchedule::phase(msecs), phase);
    QCOMPARE(TickSchedule::isOffBeat(msecs), offBeat);
    QCOMPARE(TickSchedule::msecsToNextBeat(msecs), toNextBeat);
}

void TickScheduleTest::shouldTellTheSecond_data()
{
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<qint64>("second");
    QTest::newRow("start of a second") << qint64(1'766'412'309'000) << qint64(1'766'412'309);
    QTest::newRow("end of a second") << qint64(1'766'412'309'999) << qint64(1'766'412'309);
    QTest::newRow("1970") << qint64(0) << qint64(0);
    // -1 / 1000 is 0 in C++, which would merge this second with the first of 1970.
    QTest::newRow("the last millisecond before 1970") << qint64(-1) << qint64(-1);
    QTest::newRow("a whole second before 1970") << qint64(-1000) << qint64(-1);
    QTest::newRow("just over a second before 1970") << qint64(-1001) << qint64(-2);
}

void TickScheduleTest::shouldTellTheSecond()
{
    QFETCH(qint64, msecs);
    QFETCH(qint64, second);
    QCOMPARE(TickSchedule::secondOf(msecs), second);
}

// Nothing here needs an event loop, so no application object is made.
QTEST_APPLESS_MAIN(TickScheduleTest)
#include "tickscheduletest.moc"
