#include "time/clockjumpwatcher.h"

#include <QSignalSpy>
#include <QTest>

// The system clock is never set by a test, so only the watch itself and its silence are tested here;
// frmclocktest checks what the clock window does on a jump.
class ClockJumpWatcherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldWatchWithoutSignallingWhileTheClockRuns();
};

void ClockJumpWatcherTest::shouldWatchWithoutSignallingWhileTheClockRuns()
{
    QObject owner;
    auto *watcher = new ClockJumpWatcher(&owner);
    QVERIFY(watcher->isWatching());
    QSignalSpy jumps(watcher, &ClockJumpWatcher::clockJumped);
    QVERIFY(!jumps.wait(300));
}

QTEST_GUILESS_MAIN(ClockJumpWatcherTest)
#include "clockjumpwatchertest.moc"
