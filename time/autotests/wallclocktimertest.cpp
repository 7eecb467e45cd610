#include "time/wallclocktimer.h"

#include "privileges.h"
#include "threadslices.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <ctime>
#include <memory>

// The system clock is never set by a test, so clockSet() is only ever seen in the tests of what the
// clock window does on it, which emit it.
class WallClockTimerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldWakeAsTheNextSecondStarts();
    void shouldWakeOnceForEachAsking();
    void shouldGiveItsThreadShortTurns();
};

namespace {

timespec now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

} // namespace

// Never before the second, however soon after.
void WallClockTimerTest::shouldWakeAsTheNextSecondStarts()
{
    WallClockTimer timer(nullptr);
    QVERIFY(timer.watchesClockSet());
    QSignalSpy woke(&timer, &WallClockTimer::woke);
    for (int i = 0; i < 2; ++i) {
        const timespec asked = now();
        timer.wakeAtNextSecond();
        QVERIFY(woke.wait(5000));
        const timespec woken = now();
        QVERIFY2(woken.tv_sec > asked.tv_sec, qPrintable(QString::number(woken.tv_nsec)));
    }
}

// A second asking replaces the first; a waking is not repeated without one.
void WallClockTimerTest::shouldWakeOnceForEachAsking()
{
    WallClockTimer timer(nullptr);
    QSignalSpy woke(&timer, &WallClockTimer::woke);
    timer.wakeAtNextSecond();
    timer.wakeAtNextSecond();
    QVERIFY(woke.wait(5000));
    const timespec woken = now();
    // Until the second after has begun, nothing more comes.
    while (now().tv_sec == woken.tv_sec)
        QTest::qWait(50);
    QTest::qWait(50);
    QCOMPARE(woke.size(), 1);
}

// The thread that makes the timer is the one that wakes for it.
void WallClockTimerTest::shouldGiveItsThreadShortTurns()
{
    SKIP_UNLESS_GRANTED(ThreadSlices::refusal());
    const auto asked =
        static_cast<std::uint64_t>(std::chrono::nanoseconds(WallClockTimer::wakingSlice).count());
    // A thread of its own, with the usual slice: the ones made before on this thread kept theirs, and
    // without privilege a thread cannot take back the reset-on-fork that came with it.
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    std::unique_ptr<QThread> thread(QThread::create([&before, &after] {
        before = ThreadSlices::ofThisThread();
        WallClockTimer timer(nullptr);
        after = ThreadSlices::ofThisThread();
    }));
    thread->start();
    QVERIFY(thread->wait(10'000));
    QCOMPARE_NE(before, asked);
    QCOMPARE(after, asked);
}

QTEST_GUILESS_MAIN(WallClockTimerTest)
#include "wallclocktimertest.moc"
