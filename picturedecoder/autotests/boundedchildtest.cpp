/*
 * Checks that work done in a forked child, under bounds of memory, processor time and waiting
 * time, costs its caller no more than a reason when it goes wrong. The picture tests go through
 * decodeInChild(), which packs a picture or a refusal into bytes in the child and unpacks them in
 * the caller. The later tests use BoundedChild itself: its outer function runs in the child before
 * the argument is taken, and the work it returns runs afterwards. What a child finds out reaches
 * the checks only as bytes written to the answer descriptor. Two tests also ask for leftover
 * children, so nothing else in this process may keep a child running.
 */
#include "picturedecoder/boundedchild.h"

#include "base/descriptor.h"
#include "pictures/pictureanswer.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sched.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

// The test tables store their cells as meta types, so the types of the columns are declared here.
// The first one is Decode, spelled out because the alias comes later.
Q_DECLARE_METATYPE(std::function<bool(QImage &, QString *)>)
Q_DECLARE_METATYPE(ChildBounds)
Q_DECLARE_METATYPE(std::optional<ChildBounds>)

namespace {

using Decode = std::function<bool(QImage &, QString *)>;

// The window that pictures are decoded for. A picture of just this size passes, and one of 251 by
// 200 is refused.
const QSize window(250, 200);

// For a row that meets a bound other than time: time enough that no load of the machine reaches it first.
constexpr ChildBounds roomy{ChildBounds().addressSpaceBytes, 60, 60'000};

// A decode run as the decoder process runs it: in a bounded child, whose answer is then read.
bool decodeInChild(const Decode &decode, const ChildBounds &bounds, QImage &picture, QString *error)
{
    const ChildOutcome outcome = runBoundedChild(
        [&decode](int answerFd) {
            // From here to the write, everything happens in the child's own copy of memory:
            // setting image or reason changes nothing in the caller, and only the bytes sent to
            // answerFd get across.
            QImage image;
            QString reason;
            const QByteArray answer =
                decode(image, &reason) ? PictureAnswer::picture(image) : PictureAnswer::refusal(reason);
            [[maybe_unused]] const bool written = writeAll(answerFd, answer.constData(), answer.size());
        },
        bounds, PictureAnswer::largestSize(window));
    // Without an answer there are no bytes to read; the reason for the child's end takes their
    // place and picture stays as it was.
    if (outcome.ended != ChildOutcome::Ended::Answered) {
        *error = outcome.reason;
        return false;
    }
    // For a refusal, read() itself puts the child's reason into error, so the default case adds no
    // words. Only a picture that is too large gets its text here.
    switch (PictureAnswer::read(outcome.answer, window, picture, error)) {
    case PictureAnswer::Read::Picture:
        return true;
    case PictureAnswer::Read::TooLarge:
        *error = u"larger than the window"_s;
        return false;
    default:
        return false;
    }
}

// The number of open descriptors, or -1 and why it cannot be known.
int openDescriptors(QString *unknownBecause)
{
    DIR *const folder = ::opendir("/proc/self/fd");
    if (!folder) {
        *unknownBecause = u"/proc/self/fd cannot be read: "_s + QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // The count takes in the entries "." and ".." and the descriptor that opendir() itself holds.
    // These are the same in each call, so only the comparison of two counts tells anything.
    int count = 0;
    while (::readdir(folder))
        ++count;
    ::closedir(folder);
    return count;
}

// The standard error goes nowhere while it lives: the tests below make a lot of warnings.
class QuietStandardError
{
public:
    QuietStandardError()
        : m_saved(::dup(STDERR_FILENO))
    {
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(nowhere, STDERR_FILENO);
        ::close(nowhere);
    }
    ~QuietStandardError()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    int m_saved;
};

} // namespace

class BoundedChildTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot ending in _data first, then the slot of the same name once for each
    // row that it made.
    void shouldCostTheCallerOnlyTheReason_data();
    void shouldCostTheCallerOnlyTheReason();
    void shouldBringBackThePictureWhole();
    void shouldKeepTheChildFromTheCallersStreams();
    void shouldLeaveBothOnTheProcessorsAllowed();
    void shouldWidenItsBoundsOnlyAsFarAsAllowed_data();
    void shouldWidenItsBoundsOnlyAsFarAsAllowed();
    void shouldNameNoBoundThatTheChildOnlyClaimed_data();
    void shouldNameNoBoundThatTheChildOnlyClaimed();
    void shouldNameTheMemoryThatTheChildRanWith_data();
    void shouldNameTheMemoryThatTheChildRanWith();
    void shouldTellAChildThatNeverTookItsArgument_data();
    void shouldTellAChildThatNeverTookItsArgument();
};

void BoundedChildTest::shouldCostTheCallerOnlyTheReason_data()
{
    QTest::addColumn<Decode>("decode");
    QTest::addColumn<ChildBounds>("bounds");
    // Compared with the beginning of the error only, so a row can leave out what varies, such as
    // the signal's name or which of two time bounds was met first.
    QTest::addColumn<QString>("reason");

    const auto spin = [](QImage &, QString *) {
        // The volatile reads and writes keep the compiler from removing a loop that otherwise has
        // no effect.
        volatile quint64 turns = 0;
        for (;;) {
            const quint64 next = turns + 1;
            turns = next;
        }
        // Never reached, but it gives the lambda its bool result, without which it would not fit
        // Decode.
        return false;
    };
    QTest::newRow("the decoder refuses") << Decode([](QImage &, QString *error) {
        *error = u"Not a picture."_s;
        return false;
    }) << roomy << u"Not a picture."_s;
    QTest::newRow("the decoder crashes") << Decode([](QImage &, QString *) {
        std::raise(SIGSEGV);
        return false;
    }) << roomy << u"The picture's decoder failed"_s;
    // On a busy machine the deadline may come before the processor limit.
    QTest::newRow("the decoder spins") << Decode(spin) << ChildBounds() << u"Reading the picture took "_s;
    // With time to spare, only the processor limit stops it, at its second.
    QTest::newRow("the decoder spins, with time to spare")
        << Decode(spin) << ChildBounds{roomy.addressSpaceBytes, 1, roomy.wallMilliseconds}
        << u"Reading the picture took more than 1 s of processor time."_s;
    QTest::newRow("the decoder waits for ever, deaf to alarms") << Decode([](QImage &, QString *) {
        // With the alarm ignored, a timer in the child cannot end it, so the row passes only if
        // the wait is cut off in another way.
        std::signal(SIGALRM, SIG_IGN);
        for (;;)
            ::pause();
        return false;
    }) << ChildBounds() << u"Reading the picture took longer than 1500 ms."_s;
    QTest::newRow("the decoder takes all the memory it can") << Decode([](QImage &, QString *) {
        // The list holds on to each block; otherwise the memory would be given back on each turn.
        // Blocks are 64 MB, so the 512 MB are used up by the eighth at the latest, as what the
        // process already has mapped counts too.
        QList<QByteArray> kept;
        for (;;)
            kept.append(QByteArray(64 << 20, 'x'));
        return false;
    }) << roomy << u"The picture's decoder ran out of its 512 MB of memory."_s;
    QTest::newRow("the decoder throws")
        << Decode([](QImage &, QString *) -> bool { throw std::runtime_error("broken"); }) << roomy
        << u"The picture's decoder broke off."_s;
    QTest::newRow("the picture is larger than the window") << Decode([](QImage &picture, QString *) {
        // One pixel too wide, 251 by 200, which the child sends as an ordinary picture: the
        // refusal comes from the caller's side, when the answer is read.
        picture = QImage(window + QSize(1, 0), QImage::Format_RGB32);
        picture.fill(Qt::red);
        return true;
    }) << roomy << u"larger than the window"_s;
}

void BoundedChildTest::shouldCostTheCallerOnlyTheReason()
{
    QFETCH(Decode, decode);
    QFETCH(ChildBounds, bounds);
    QFETCH(QString, reason);
#ifdef QUORVANE_SANITIZED
    // Their run-time reserves its address space up front, so that a limit on it bounds nothing, and turns a
    // crash into an exit of its own. A crash through the decoder process, whose sandbox stops the run-time's
    // symbolizer, is refused there too (confinementtest).
    const QByteArray row = QTest::currentDataTag();
    // The rows are picked by words in their names, so renaming a row can change whether it is
    // skipped.
    if (row.contains("memory") || row.contains("crash"))
        QSKIP("The sanitizers' run-time handles this itself.");
#endif

    QString unknownBecause;
    // Counted before the child is made, as the reference for the count at the end.
    const int descriptors = openDescriptors(&unknownBecause);
    // A size that no row sends, so that a picture changed by a failed decode shows.
    QImage picture(10, 10, QImage::Format_RGB32);
    QString error;
    QElapsedTimer elapsed;
    // The limit below leaves a second beyond the deadline for making and clearing away the child:
    // a deadline of 1500 ms must be over within 2500 ms.
    elapsed.start();
    QVERIFY(!decodeInChild(decode, bounds, picture, &error));
    QVERIFY2(error.startsWith(reason), qPrintable(error));
    // The caller waits at most the deadline, keeps its picture, and is left with no child and no file.
    QVERIFY2(elapsed.elapsed() < bounds.wallMilliseconds + 1000,
             qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(picture.size(), QSize(10, 10));
    // Here -1 means that there is no child at all. A child still running would give 0, and one
    // that ended but was not waited for would give its process id.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
    // Comes after the other checks, so that they are still made where the descriptors cannot be
    // counted.
    if (descriptors < 0)
        QSKIP(qPrintable(u"the descriptors that the child may leave open are not counted: "_s +
                         unknownBecause));
    QCOMPARE(openDescriptors(&unknownBecause), descriptors);
}

void BoundedChildTest::shouldBringBackThePictureWhole()
{
    // Each channel depends on the position, so shifted rows or swapped channels show up. The pixel
    // at x 200, y 100 has red 200, green 100, blue 172 and alpha 300 & 0xFF = 44; a premultiplied
    // format on the way could not keep a red above its alpha.
    QImage sent(window, QImage::Format_ARGB32);
    for (int y = 0; y < sent.height(); ++y) {
        for (int x = 0; x < sent.width(); ++x)
            sent.setPixel(x, y, qRgba(x, y, x ^ y, (x + y) & 0xFF));
    }
    QImage picture;
    QString error;
    QVERIFY2(decodeInChild(
                 [&sent](QImage &decoded, QString *) {
                     decoded = sent;
                     return true;
                 },
                 roomy, picture, &error),
             qPrintable(error));
    QCOMPARE(picture.format(), sent.format());
    QCOMPARE(picture, sent);
}

// The caller's terminal is not the child's: it reads nothing, its output goes nowhere, what it writes to
// its standard error comes back to the caller, bounded, and it writes no file.
void BoundedChildTest::shouldKeepTheChildFromTheCallersStreams()
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.filePath(u"written"_s));
    // Starts with the escape sequence that sets a terminal's title, which must come back as plain
    // bytes, and is longer than the bound, so that the cut can be seen.
    const QByteArray words = "\x1b]2;a title\x07" + QByteArray(2 * BoundedChild::largestErrorOutput, 'e');
    const ChildOutcome outcome = runBoundedChild(
        [&file, &words](int answerFd) {
            QByteArray answer;
            for (const int stream : {STDIN_FILENO, STDOUT_FILENO}) {
                char target[64] = {};
                // readlink() adds no closing zero and gives -1 on failure, so the text is built
                // from the returned length, with a failure counted as 0.
                const ssize_t length = ::readlink(("/proc/self/fd/" + QByteArray::number(stream)).constData(),
                                                  target, sizeof target - 1);
                answer += QByteArray(target, qsizetype(std::max<ssize_t>(length, 0))) + ' ';
            }
            char byte = 0;
            // Reading /dev/null gives 0 at once, the end of the file. A stream inherited from the
            // caller could give 1 or wait for input.
            answer += "read " + QByteArray::number(qint64(::read(STDIN_FILENO, &byte, 1)));
            // Told, not ended, at the file size limit.
            std::signal(SIGXFSZ, SIG_IGN);
            const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            // At the file size limit write() raises SIGXFSZ and, with that signal ignored, returns
            // -1. Opening may still create the file, so the check at the end asks for size 0 and
            // not for a missing file.
            answer += " wrote " + QByteArray::number(qint64(::write(fd, "x", 1)));
            [[maybe_unused]] const bool told = writeAll(STDOUT_FILENO, "out", 3);
            // The answer is sent after this long text, so it arrives only if writing twice the
            // bound does not hold the child up for good.
            [[maybe_unused]] const bool said = writeAll(STDERR_FILENO, words.constData(), words.size());
            [[maybe_unused]] const bool written = writeAll(answerFd, answer.constData(), answer.size());
        },
        roomy, 1024);
    QCOMPARE(outcome.answer, "/dev/null /dev/null read 0 wrote -1"_ba);
    QCOMPARE(outcome.errorOutput, words.left(BoundedChild::largestErrorOutput));
    QCOMPARE(QFileInfo(QString::fromLocal8Bit(file)).size(), 0);
}

// The child is forked on the caller's processor, and neither stays held there.
void BoundedChildTest::shouldLeaveBothOnTheProcessorsAllowed()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // Process id 0 stands for the calling thread; the same call in the child gives the child's own
    // set.
    QVERIFY(::sched_getaffinity(0, sizeof allowed, &allowed) == 0);
    if (CPU_COUNT(&allowed) < 2)
        QSKIP("this process may run on one processor only, where being held to it changes nothing");
    const ChildOutcome outcome = runBoundedChild(
        [](int answerFd) {
            cpu_set_t own;
            CPU_ZERO(&own);
            ::sched_getaffinity(0, sizeof own, &own);
            [[maybe_unused]] const bool written =
                writeAll(answerFd, reinterpret_cast<const char *>(&own), sizeof own);
        },
        roomy, sizeof(cpu_set_t));
    QCOMPARE(outcome.ended, ChildOutcome::Ended::Answered);
    // The size is checked before the copy below, which would otherwise read past the end of a
    // short answer.
    QCOMPARE(outcome.answer.size(), qsizetype(sizeof(cpu_set_t)));
    cpu_set_t childs;
    std::memcpy(&childs, outcome.answer.constData(), sizeof childs);
    QVERIFY2(CPU_EQUAL(&childs, &allowed), "the child was left on fewer processors than its parent had");
    // Asked again after the run, since the first set only tells what the caller had before it.
    cpu_set_t after;
    CPU_ZERO(&after);
    QVERIFY(::sched_getaffinity(0, sizeof after, &after) == 0);
    QVERIFY2(CPU_EQUAL(&after, &allowed), "the caller was left on fewer processors than it had");
}

void BoundedChildTest::shouldWidenItsBoundsOnlyAsFarAsAllowed_data()
{
    QTest::addColumn<std::optional<ChildBounds>>("widenTo");
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<int>("sleepMs");
    QTest::addColumn<QString>("reason");

    // The same as the widest bounds that the test allows, so this request is granted in full,
    // while huge goes beyond each of them.
    const ChildBounds wide{qint64(128) << 20, 60, 60'000};
    const ChildBounds huge{qint64(1) << 30, 1000, 1'000'000};
    // An empty optional means that the child does not ask for wider bounds.
    QTest::newRow("within the usual bounds") << std::optional<ChildBounds>() << 16 << 0 << QString();
    // 100 MB lies between the usual 64 and the widest 128, so this row and the next differ only in
    // the widening.
    QTest::newRow("more memory than the usual, not widened")
        << std::optional<ChildBounds>() << 100 << 0
        << u"The picture's decoder ran out of its 64 MB of memory."_s;
    QTest::newRow("widened for the memory it takes") << std::optional(wide) << 100 << 0 << QString();
    // The child asks for 1 GB and takes 200 MB. The reason names 128 MB, so a request that goes
    // too far is cut down to the widest, neither granted nor dropped.
    QTest::newRow("widened beyond the widest")
        << std::optional(huge) << 200 << 0 << u"The picture's decoder ran out of its 128 MB of memory."_s;
    // The parent's deadline moves with the child's.
    QTest::newRow("widened for the time it takes") << std::optional(wide) << 0 << 2000 << QString();
}

void BoundedChildTest::shouldWidenItsBoundsOnlyAsFarAsAllowed()
{
    QFETCH(std::optional<ChildBounds>, widenTo);
    QFETCH(int, megabytes);
    QFETCH(int, sleepMs);
    QFETCH(QString, reason);
#ifdef QUORVANE_SANITIZED
    // The row that only sleeps takes no memory and still runs.
    if (megabytes > 0)
        QSKIP("The sanitizers' run-time reserves its address space up front, so that a limit on it bounds "
              "nothing.");
#endif

    // The usual bounds give time to spare for the memory rows, the widest give memory to spare for the
    // time row.
    const ChildBounds usual{qint64(64) << 20, 60, 1500};
    const ChildBounds widest{qint64(128) << 20, 60, 60'000};
    // The lambdas hold the fetched values by reference; these are locals of this method and
    // outlive run().
    BoundedChild child([&widenTo, megabytes, sleepMs] {
        return BoundedChild::Work([&widenTo, megabytes, sleepMs](int answerFd, const QByteArray &,
                                                                 const BoundedChild::Widen &widen) {
            // Must come before the memory is taken and the time is spent, as both would otherwise
            // meet the usual bounds.
            if (widenTo)
                widen(*widenTo);
            const std::vector<char> taken(size_t(megabytes) << 20, 'x');
            QThread::msleep(sleepMs);
            [[maybe_unused]] const bool written = writeAll(answerFd, "done", 4);
        });
    });
    const ChildOutcome outcome = child.run(QByteArray(), usual, widest, 64);
    if (reason.isEmpty()) {
        QCOMPARE(outcome.ended, ChildOutcome::Ended::Answered);
        QCOMPARE(outcome.answer, "done"_ba);
    } else {
        QCOMPARE(outcome.ended, ChildOutcome::Ended::Stopped);
        QCOMPARE(outcome.reason, reason);
    }
}

void BoundedChildTest::shouldNameNoBoundThatTheChildOnlyClaimed_data()
{
    QTest::addColumn<std::function<void()>>("stopItself");
    QTest::addColumn<QString>("reason");
    // The length in milliseconds of the unit that the reason counts in: 1 for milliseconds, 1000
    // for seconds. The %1 in the reason is filled in by the test.
    QTest::addColumn<int>("unitMs");
    QTest::newRow("its own alarm") << std::function<void()>([] {
        // Goes off once, after 200 ms, as the repeat interval is zero. It ends the child long
        // before the sleep of 60 s is over.
        const itimerval soon{{0, 0}, {0, 200'000}};
        ::setitimer(ITIMER_REAL, &soon, nullptr);
        QThread::sleep(60);
    }) << u"Reading the picture took longer than %1 ms."_s
                                   << 1;
    QTest::newRow("its own processor limit") << std::function<void()>([] {
        rlimit processor{};
        ::getrlimit(RLIMIT_CPU, &processor);
        // Only the soft limit is lowered, to 1 s; the hard one is written back as it was read.
        processor.rlim_cur = 1;
        ::setrlimit(RLIMIT_CPU, &processor);
        volatile quint64 spin = 0;
        for (;;)
            spin = spin + 1;
    }) << u"Reading the picture took more than %1 s of processor time."_s
                                             << 1000;
}

// A child taken over widens its bounds as far as it may, then stops itself far sooner: the reason names
// no more time than really passed.
void BoundedChildTest::shouldNameNoBoundThatTheChildOnlyClaimed()
{
    QFETCH(std::function<void()>, stopItself);
    QFETCH(QString, reason);
    QFETCH(int, unitMs);
    const ChildBounds widest{qint64(64) << 20, 60, 60'000};
    BoundedChild child([&stopItself, widest] {
        return BoundedChild::Work(
            [&stopItself, widest](int, const QByteArray &, const BoundedChild::Widen &widen) {
                // Claims 60 s in both time bounds, so that a reason worded from the claim would
                // differ clearly from the time that really passed.
                widen(widest);
                stopItself();
            });
    });
    // Started before the child is made, so the time measured covers the child's whole life.
    QElapsedTimer passed;
    passed.start();
    const ChildOutcome outcome = child.run(QByteArray(), {qint64(64) << 20, 1, 1500}, widest, 64);
    const qint64 passedMs = passed.elapsed();
    QCOMPARE(outcome.ended, ChildOutcome::Ended::Stopped);
    // Each number from 0 up to the time passed, plus one unit, is accepted. If 1100 ms passed, the
    // processor row may name 0, 1 or 2 s, but not the 60 s claimed.
    bool named = false;
    // A unit more, for the rounding of the two clocks read (and the child's preparation, which its processor
    // time counts).
    for (qint64 time = 0; time * unitMs <= passedMs + unitMs && !named; ++time)
        named = outcome.reason == reason.arg(time);
    QVERIFY2(named, qPrintable(outcome.reason + u" after %1 ms"_s.arg(passedMs)));
}

void BoundedChildTest::shouldNameTheMemoryThatTheChildRanWith_data()
{
    QTest::addColumn<std::function<void()>>("fail");
    QTest::addColumn<QString>("reason");
    QTest::newRow("it takes all the memory it can") << std::function<void()>([] {
        // Blocks of 4 MB, small against the 32 MB left, so that the limit is met step by step.
        QList<QByteArray> kept;
        for (;;)
            kept.append(QByteArray(4 << 20, 'x'));
    }) << u"The picture's decoder ran out of its 32 MB of memory."_s;
    // After a crash the memory is only a possible cause, so the reason names the signal first. Its
    // text comes from strsignal(), as the expected words depend on the system.
    QTest::newRow("it crashes")
        << std::function<void()>([] { std::raise(SIGSEGV); })
        << u"The picture's decoder failed (%1); it may have run out of its 32 MB of memory."_s.arg(
               QString::fromLocal8Bit(::strsignal(SIGSEGV)));
}

// A child taken over widens its bounds as far as it may, then lowers its own address space limit and
// fails: the reason names the memory that it really had, not the widest that it claimed.
void BoundedChildTest::shouldNameTheMemoryThatTheChildRanWith()
{
    QFETCH(std::function<void()>, fail);
    QFETCH(QString, reason);
#ifdef QUORVANE_SANITIZED
    QSKIP("The sanitizers' run-time reserves its address space up front and catches a crash itself.");
#endif
    const ChildBounds widest{qint64(256) << 20, 60, 60'000};
    BoundedChild child([&fail, widest] {
        return BoundedChild::Work([&fail, widest](int, const QByteArray &, const BoundedChild::Widen &widen) {
            // Has to come first: the limit is lowered from the widened value, and from the usual
            // 64 MB the subtraction would not work out.
            widen(widest);
            rlimit addressSpace{};
            ::getrlimit(RLIMIT_AS, &addressSpace);
            // Takes off 256 - 32 = 224 MB instead of setting 32 MB, so whatever the limit holds
            // beyond the widened bound is kept.
            addressSpace.rlim_cur -= rlim_t(widest.addressSpaceBytes - (qint64(32) << 20));
            ::setrlimit(RLIMIT_AS, &addressSpace);
            fail();
        });
    });
    // Three sizes are in play, 64 MB usual, 256 MB claimed and 32 MB real, so the number in the
    // reason shows which one was used.
    const ChildOutcome outcome = child.run(QByteArray(), {qint64(64) << 20, 60, 60'000}, widest, 64);
    QCOMPARE(outcome.ended, ChildOutcome::Ended::Stopped);
    QCOMPARE(outcome.reason, reason);
}

void BoundedChildTest::shouldTellAChildThatNeverTookItsArgument_data()
{
    // Runs in the outer function, before the child can take its argument.
    QTest::addColumn<std::function<void()>>("whileWaiting");
    QTest::addColumn<QString>("reason");
    // A stopped child neither ends nor goes on, so only the time allowed for taking the argument,
    // 300 ms, can tell.
    QTest::newRow("it stopped") << std::function<void()>([] { std::raise(SIGSTOP); })
                                << u"The picture's decoder did not take the picture within 300 ms."_s;
    QTest::newRow("it was killed") << std::function<void()>([] { std::raise(SIGKILL); })
                                   << u"The picture's decoder ended before it took the picture."_s;
    // _exit() ends the child at once, without the exit handlers it copied from the test program.
    // Even a status of 0 counts as a failure here.
    QTest::newRow("it ended") << std::function<void()>([] { ::_exit(0); })
                              << u"The picture's decoder ended before it took the picture."_s;
}

// What befalls a child before it takes its argument is the child's doing: the work, which would answer,
// never runs, and the child is gone.
void BoundedChildTest::shouldTellAChildThatNeverTookItsArgument()
{
    QFETCH(std::function<void()>, whileWaiting);
    QFETCH(QString, reason);
    BoundedChild child([&whileWaiting] {
        whileWaiting();
        return BoundedChild::Work([](int answerFd, const QByteArray &, const BoundedChild::Widen &) {
            [[maybe_unused]] const bool written = writeAll(answerFd, "done", 4);
        });
    });
    // The 300 is the time for taking the argument, in milliseconds, as the first row's reason
    // names it. The roomy bounds of 60 s cannot be what ends the wait.
    const ChildOutcome outcome = child.run(QByteArray(), roomy, roomy, 64, -1, 300);
    // An end of its own, apart from Stopped, which the tests above get for a child that fails
    // during its work.
    QCOMPARE(outcome.ended, ChildOutcome::Ended::NotTaken);
    QCOMPARE(outcome.reason, reason);
    QVERIFY(outcome.answer.isEmpty());
    // Matters most for the stopped child, which would never end by itself: -1 shows that it was
    // ended and waited for.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
}

// Runs without a GUI application, so the tests need no display; QImage works without one.
QTEST_GUILESS_MAIN(BoundedChildTest)
#include "boundedchildtest.moc"
