/*
 * Checks that a thread can ask the kernel for a scheduling slice of a given length, and what that
 * request leaves untouched. Each test runs a lambda on a fresh thread that asks for the slice, and
 * the results travel back in captured locals. The comparisons stand outside the lambdas, because a
 * failed QCOMPARE only returns from the function it is in. An empty answer means that the slice
 * was granted, and text means a refusal.
 */
#include "time/schedulerslice.h"

#include "privileges.h"
#include "threadslices.h"

#include <QTest>
#include <chrono>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// Lets a nanosecond duration travel in a QVariant, as the test table's slice column needs.
Q_DECLARE_METATYPE(std::chrono::nanoseconds)

class SchedulerSliceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void shouldGiveTheThreadTheSliceAskedFor_data();
    void shouldGiveTheThreadTheSliceAskedFor();
    void shouldKeepTheThreadsNiceValue();
    void shouldKeepTheThreadsPolicy();
    void shouldLeaveAThreadOfAnotherPolicyAlone();
    void shouldLeaveOtherThreadsAlone();
    void shouldGiveWhatTheThreadStartsTheUsualTurns();
};

void SchedulerSliceTest::init()
{
    // Qt Test runs init() before each test function and each data row, so one check here covers
    // the whole class.
    SKIP_UNLESS_GRANTED(ThreadSlices::refusal());
}

void SchedulerSliceTest::shouldGiveTheThreadTheSliceAskedFor_data()
{
    QTest::addColumn<std::chrono::nanoseconds>("slice");

    QTest::newRow("the shortest the kernel gives") << std::chrono::nanoseconds(100us);
    QTest::newRow("a millisecond") << std::chrono::nanoseconds(1ms);
    QTest::newRow("the longest the kernel gives") << std::chrono::nanoseconds(100ms);
}

void SchedulerSliceTest::shouldGiveTheThreadTheSliceAskedFor()
{
    QFETCH(std::chrono::nanoseconds, slice);
    // This text stays if the thread never gets as far as asking, so that case can't pass for the
    // empty string that stands for success.
    QString refused = u"not asked"_s;
    std::uint64_t given = 0;
    ThreadSlices::onAFreshThread([&] {
        refused = SchedulerSlice::askForThisThread(slice);
        given = ThreadSlices::ofThisThread();
    });
    QCOMPARE(refused, QString());
    QCOMPARE(given, static_cast<std::uint64_t>(slice.count()));
}

// Raising a thread's priority needs a privilege that the clock has not, and taking it where it has would
// be worse: a thread running at a nice value of its own keeps it.
void SchedulerSliceTest::shouldKeepTheThreadsNiceValue()
{
    QString refused = u"not asked"_s;
    int nice = 0;
    std::uint64_t given = 0;
    ThreadSlices::onAFreshThread([&] {
        // Going from the default nice value to 7 lowers the priority, which takes no privilege. If
        // it fails, refused still reads "not asked" and the first comparison fails.
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 7) != 0)
            return;
        refused = SchedulerSlice::askForThisThread(1ms);
        errno = 0;
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        given = ThreadSlices::ofThisThread();
    });
    QCOMPARE(refused, QString());
    QCOMPARE(nice, 7);
    QCOMPARE(given, std::uint64_t(1'000'000));
}

void SchedulerSliceTest::shouldKeepTheThreadsPolicy()
{
    QString refused = u"not asked"_s;
    SchedulerAttributes after;
    ThreadSlices::onAFreshThread([&] {
        const sched_param none{};
        if (sched_setscheduler(0, SCHED_BATCH, &none) != 0)
            return;
        refused = SchedulerSlice::askForThisThread(1ms);
        after = ThreadSlices::attributesOfThisThread();
    });
    QCOMPARE(refused, QString());
    QCOMPARE(after.policy, std::uint32_t(SCHED_BATCH));
    QCOMPARE(after.runtime, std::uint64_t(1'000'000));
}

// SCHED_IDLE, which any thread may take, has no slice of its own: asking says so and changes nothing.
void SchedulerSliceTest::shouldLeaveAThreadOfAnotherPolicyAlone()
{
    // Starts empty, unlike in the other tests: a refusal is expected here, so an empty string is
    // what shows that the policy was never changed.
    QString refused;
    SchedulerAttributes before;
    SchedulerAttributes after;
    ThreadSlices::onAFreshThread([&] {
        const sched_param none{};
        if (sched_setscheduler(0, SCHED_IDLE, &none) != 0)
            return;
        before = ThreadSlices::attributesOfThisThread();
        refused = SchedulerSlice::askForThisThread(1ms);
        after = ThreadSlices::attributesOfThisThread();
    });
    QCOMPARE(refused, u"The thread runs on scheduling policy 5, which takes no slice of its own"_s);
    QCOMPARE(after.policy, std::uint32_t(SCHED_IDLE));
    QCOMPARE(after.runtime, before.runtime);
}

// The slice is the asking thread's, not its process's: the test's own thread keeps the usual one.
void SchedulerSliceTest::shouldLeaveOtherThreadsAlone()
{
    const std::uint64_t before = ThreadSlices::ofThisThread();
    QString refused = u"not asked"_s;
    ThreadSlices::onAFreshThread([&refused] { refused = SchedulerSlice::askForThisThread(100us); });
    QCOMPARE(refused, QString());
    QCOMPARE(ThreadSlices::ofThisThread(), before);
}

// Only the thread that asked: a thread or a process that it starts takes the kernel's usual turns.
void SchedulerSliceTest::shouldGiveWhatTheThreadStartsTheUsualTurns()
{
    // Measured on a thread that asks for nothing, so the expected value comes from the running
    // kernel and not from a constant.
    std::uint64_t usual = 0;
    ThreadSlices::onAFreshThread([&usual] { usual = ThreadSlices::ofThisThread(); });
    QString refused = u"not asked"_s;
    std::uint64_t ofItsThread = 0;
    // Stays at -1 if the fork or the wait fails or a signal ends the child, so 0 can come only
    // from the child's own comparison.
    int ofItsChild = -1;
    ThreadSlices::onAFreshThread([&] {
        refused = SchedulerSlice::askForThisThread(100us);
        ThreadSlices::onAFreshThread([&ofItsThread] { ofItsThread = ThreadSlices::ofThisThread(); });
        // The fork happens on the thread that holds the short slice. The child has its own copy of
        // usual and hands its verdict back as its exit status, and _exit() skips the exit handlers
        // inherited from the test program.
        const pid_t child = fork();
        if (child == 0)
            _exit(ThreadSlices::ofThisThread() == usual ? 0 : 1);
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
            ofItsChild = WEXITSTATUS(status);
    });
    QCOMPARE(refused, QString());
    // Were the usual slice itself 100us, inheriting it and not inheriting it would look alike, and
    // the comparisons below would prove nothing.
    QCOMPARE_NE(usual, std::uint64_t(100'000));
    QCOMPARE(ofItsThread, usual);
    QCOMPARE(ofItsChild, 0);
}

QTEST_GUILESS_MAIN(SchedulerSliceTest)
#include "schedulerslicetest.moc"
