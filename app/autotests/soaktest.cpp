// Days of running, far faster than real time: a million seconds of the clock, each a waking of its
// wall-clock timer sent to the timer itself, and ten thousand saves with the moves that come with them. After
// a warm-up, the heap and the resident memory must not grow; the leak checker of the sanitized build reports
// what is lost at exit.

#include "app/applicationsetup.h"
#include "app/frmclock.h"
#include "menu/frmmenu.h"
#include "openmenu.h"
#include "options/optionsfile.h"
#include "time/wallclocktimer.h"
#include "windowfakes.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#ifdef QUORVANE_SANITIZED
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr int ticks = 1'000'000;
constexpr int saves = 10'000;
constexpr int warmUpTicks = 120'000;
// A leak of two bytes a save, or of a byte every 60 ticks, goes beyond this. The heap is counted exactly
// by the sanitizer's allocator. glibc's count, with its per-thread cache turned off (see
// tests/CMakeLists.txt), which would otherwise count the blocks that it holds for reuse as in use, also
// takes in a step of about 15 KB of its own once the windows have been opened many times, which the
// sanitizer's count does not show: there twice the limit holds, four bytes a save.
// The sanitizer holds freed memory in quarantine, so only the plain build's resident memory counts.
#ifdef QUORVANE_SANITIZED
constexpr qint64 heapGrowthLimit = 16 * 1024;
constexpr bool residentMemoryCounts = false;
#else
constexpr qint64 heapGrowthLimit = 32 * 1024;
constexpr bool residentMemoryCounts = true;
#endif
constexpr qint64 residentGrowthLimit = 1024 * 1024;

qint64 heapInUse()
{
#ifdef QUORVANE_SANITIZED
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

qint64 residentBytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmRSS:"))
            return line.sliced(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

} // namespace

class SoakTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldNotGrowInDaysOfSecondsAndSaves();
};

void SoakTest::shouldNotGrowInDaysOfSecondsAndSaves()
{
    setUpApplication();
    // Qt's painting hands large fills to the global thread pool, which starts threads as the machine's
    // load leaves the others busy and ends them when idle, each with memory of its own: kept at one
    // thread that never ends, the pool holds the same memory at both counts.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    QTemporaryDir dir;
    WindowFakes fakes(dir.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    auto *lblTime = clock.findChild<QLabel *>(u"lblTime"_s);
    QVERIFY(lblTime);

    auto *wallClock = clock.findChild<WallClockTimer *>(u"wallClock"_s);
    QVERIFY(wallClock);

    const QDateTime start = fakes.clock.now;
    int ticked = 0;
    int saved = 0;
    frmMenu *menu = nullptr;
    const auto run = [&](int until) {
        for (; ticked < until; ++ticked) {
            fakes.clock.now = fakes.clock.now.addSecs(1);
            Q_EMIT wallClock->woke();
            // Through the options window: each step of a scroll bar moves the clock and saves; the
            // window is closed and opened afresh now and then, as a user does.
            if (ticked % (ticks / saves) == 0) {
                const int step = saved++;
                // Often in the warm-up, so that the caches that each opening feeds reach their limits.
                if (step % 1000 == 0 || (ticked < warmUpTicks && step % 20 == 0)) {
                    if (menu)
                        menu->findChild<QPushButton *>(u"cmdExit"_s)->click();
                    QCoreApplication::processEvents();
                    QTest::mouseClick(clock.windowHandle(), Qt::RightButton, {}, QPoint(150, 30));
                    menu = openMenu();
                    if (!menu)
                        QFAIL("the options window did not open");
                }
                menu->findChild<QLineEdit *>(u"txtPath"_s)->setText(u"/pictures/%1.png"_s.arg(step % 2000));
                menu->findChild<QScrollBar *>(step % 4 < 2 ? u"HScroll1"_s : u"VScroll1"_s)
                    ->triggerAction(step % 2 == 0 ? QAbstractSlider::SliderSingleStepAdd
                                                  : QAbstractSlider::SliderSingleStepSub);
                if (!fakes.boxes.messages.isEmpty())
                    QFAIL(qPrintable(fakes.boxes.messages.join(u'\n')));
            }
            if (ticked % 1000 == 0)
                QCoreApplication::processEvents();
        }
    };

    run(warmUpTicks);
    QCoreApplication::processEvents();
    const qint64 heapBefore = heapInUse();
    const qint64 residentBefore = residentBytes();
    for (int quarter = 1; quarter <= 4; ++quarter) {
        run(ticks / 4 * quarter);
        QCoreApplication::processEvents();
        qInfo("after %d ticks and %d saves: heap %lld bytes, resident %lld KB", ticked, saved, heapInUse(),
              residentBytes() / 1024);
    }
    const qint64 heapAfter = heapInUse();
    const qint64 residentAfter = residentBytes();
    qInfo(
        "after the warm-up: heap %lld bytes, resident %lld KB; at the end: heap %lld bytes, resident %lld KB",
        heapBefore, residentBefore / 1024, heapAfter, residentAfter / 1024);

    // Each second went to the clock: it shows the time of a million seconds later.
    QCOMPARE(saved, saves);
    QCOMPARE(fakes.clock.now, start.addSecs(ticks));
    QCOMPARE(lblTime->text(), fakes.clock.now.time().toString(u"HH:mm:ss"_s));
    OptionsRecord stored;
    QVERIFY(ReadOptionsFile(dir.path(), stored));
    QCOMPARE(stored.picturePath, u"/pictures/%1.png"_s.arg((saves - 1) % 2000));
    QCOMPARE(stored.left, u"11500"_s);
    QCOMPARE(stored.top, u"7900"_s);
    QCOMPARE(clock.Top(), 7900.0f);

    QVERIFY2(heapAfter - heapBefore <= heapGrowthLimit,
             qPrintable(u"heap grew by %1 bytes"_s.arg(heapAfter - heapBefore)));
    if (residentMemoryCounts)
        QVERIFY2(residentAfter - residentBefore <= residentGrowthLimit,
                 qPrintable(u"resident memory grew by %1 KB"_s.arg((residentAfter - residentBefore) / 1024)));
}

QTEST_MAIN(SoakTest)
#include "soaktest.moc"
