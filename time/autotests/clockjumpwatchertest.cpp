#include "time/clockjumpwatcher.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// The system clock is never set by a test: a watch that expires soon after each arming stands in for a
// jump, since the watcher reads and reports an expiry as it does a cancellation. frmclocktest checks
// what the clock window does on a jump.
class ClockJumpWatcherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldWatchWithoutSignallingWhileTheClockRuns();
    void shouldReportEachWakingAndWatchAgain();
};

void ClockJumpWatcherTest::shouldWatchWithoutSignallingWhileTheClockRuns()
{
    QObject owner;
    auto *watcher = new ClockJumpWatcher(&owner);
    QVERIFY(watcher->isWatching());
    QSignalSpy jumps(watcher, &ClockJumpWatcher::clockJumped);
    QVERIFY(!jumps.wait(300));
}

// Three reports, no sooner than three expiries: the watch is read and armed again after each one.
void ClockJumpWatcherTest::shouldReportEachWakingAndWatchAgain()
{
    QObject owner;
    auto *watcher = new ClockJumpWatcher(&owner, 50ms);
    QVERIFY(watcher->isWatching());
    QSignalSpy jumps(watcher, &ClockJumpWatcher::clockJumped);
    QElapsedTimer elapsed;
    elapsed.start();
    QTRY_COMPARE_WITH_TIMEOUT(jumps.size(), 3, 5000);
    QVERIFY2(elapsed.elapsed() >= 3 * 50 - 5, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(watcher->isWatching());
}

QTEST_GUILESS_MAIN(ClockJumpWatcherTest)
#include "clockjumpwatchertest.moc"
