/*
 * Drives a second ticker with a clock made of a plain variable and checks that it signals a second
 * once: on starting, at a waking and when the clock is set. The test moves the variable, then
 * either lets the ticker's WallClockTimer child wake in real time or emits that timer's clockSet()
 * by hand. A QSignalSpy records the milliseconds that the signals carry.
 */
#include "time/secondticker.h"

#include "time/wallclocktimer.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class SecondTickerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldSignalEachSecondOnce_data();
    void shouldSignalEachSecondOnce();
    void shouldSignalNothingBeforeItStarts();
};

namespace {

// The moments at which a spy's signals read the clock.
QList<qint64> moments(const QSignalSpy &spy)
{
    QList<qint64> moments;
    for (const QList<QVariant> &arguments : spy)
        moments << arguments.first().toLongLong();
    return moments;
}

} // namespace

void SecondTickerTest::shouldSignalEachSecondOnce_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("then");
    QTest::addColumn<bool>("jump");
    QTest::addColumn<QList<qint64>>("signalled");
    constexpr qint64 second = 1'766'412'309'000;
    QTest::newRow("the next second at a waking")
        << second + 250 << second + 1'010 << false << QList<qint64>{second + 250, second + 1'010};
    QTest::newRow("the same second at a waking")
        << second + 250 << second + 999 << false << QList<qint64>{second + 250};
    QTest::newRow("a later time at a waking")
        << second << second + 3'600'000 << false << QList<qint64>{second, second + 3'600'000};
    QTest::newRow("the clock set back")
        << second + 500 << second - 3'600'000 << true << QList<qint64>{second + 500, second - 3'600'000};
    QTest::newRow("the clock set within its second")
        << second + 100 << second + 900 << true << QList<qint64>{second + 100};
    QTest::newRow("before 1970") << qint64(-1'500) << qint64(-999) << true << QList<qint64>{-1'500, -999};
    // Rounded towards zero, -1 and 0 would both fall in second 0 and the second signal would be
    // lost. Rounded down, they are seconds -1 and 0.
    QTest::newRow("the last moment before 1970") << qint64(-1) << qint64(0) << true << QList<qint64>{-1, 0};
}

void SecondTickerTest::shouldSignalEachSecondOnce()
{
    QFETCH(qint64, start);
    QFETCH(qint64, then);
    QFETCH(bool, jump);
    QFETCH(QList<qint64>, signalled);
    qint64 now = start;
    SecondTicker ticker([&now] { return now; }, nullptr);
    QSignalSpy spy(&ticker, &SecondTicker::secondTurned);

    ticker.start();
    // No event loop has run yet, so start() itself has to signal the current second.
    QCOMPARE(moments(spy), QList<qint64>{start});
    auto *wallClock = ticker.findChild<WallClockTimer *>(u"wallClock"_s);
    QVERIFY(wallClock);
    now = then;
    if (jump) {
        // A set clock is caught up at once, not at the next second.
        Q_EMIT wallClock->clockSet();
        QCOMPARE(moments(spy), signalled);
    }
    // Two more wakings, and still once a second.
    QSignalSpy woke(wallClock, &WallClockTimer::woke);
    // The wakings are real, but the clock they read stands still at the new time, so the second
    // waking finds a second already signalled.
    QTRY_COMPARE_WITH_TIMEOUT(woke.size(), 2, 5000);
    QCOMPARE(moments(spy), signalled);
}

void SecondTickerTest::shouldSignalNothingBeforeItStarts()
{
    qint64 now = 1'766'412'309'000;
    SecondTicker ticker([&now] { return now; }, nullptr);
    QSignalSpy spy(&ticker, &SecondTicker::secondTurned);
    now += 1'000;
    QSignalSpy woke(ticker.findChild<WallClockTimer *>(u"wallClock"_s), &WallClockTimer::woke);
    // 1500 ms is longer than the wait for a next second can be, so a timer that ran before start()
    // would show itself here.
    QVERIFY(!woke.wait(1500));
    QVERIFY(spy.isEmpty());
}

QTEST_GUILESS_MAIN(SecondTickerTest)
#include "secondtickertest.moc"
