#include "boundedchild.h"

#include "base/descriptor.h"
#include "base/failure.h"
#include "base/logging.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Where the address space in use cannot be read, it is taken to be this, several times what it is.
constexpr qint64 assumedAddressSpace = qint64(512) << 20;

// How a child that could not finish its work ends.
constexpr int outOfMemory = 3;
constexpr int brokeOff = 4;

qint64 addressSpaceInUse()
{
    // The first field of statm is the size of the address space, in pages.
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[64] = {};
    const ssize_t length = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return length > 0 ? qint64(std::strtoll(text, nullptr, 10)) * ::sysconf(_SC_PAGESIZE) : -1;
}

void closeAllBut(int first, int second)
{
    const auto [low, high] = std::minmax(first, second);
    const auto closeRange = [](int from, int to) {
        if (from <= to && ::close_range(unsigned(from), unsigned(to), 0) != 0) {
            for (int fd = from; fd <= std::min(to, 65535); ++fd)
                ::close(fd);
        }
    };
    closeRange(STDERR_FILENO + 1, low - 1);
    closeRange(low + 1, high - 1);
    closeRange(high + 1, ~0U >> 1);
}

[[noreturn]] void runChild(const std::function<void(int)> &work, int answerFd, int keptDescriptor,
                           qint64 addressSpace, const ChildBounds &bounds)
{
    // Should the parent end first, the child ends with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    closeAllBut(answerFd, keptDescriptor);
    const auto limit = [](int resource, rlim_t soft, rlim_t hard) {
        const rlimit value{soft, hard};
        ::setrlimit(resource, &value);
    };
    limit(RLIMIT_AS, rlim_t(addressSpace + bounds.addressSpaceBytes),
          rlim_t(addressSpace + bounds.addressSpaceBytes));
    // At the soft limit the kernel sends SIGXCPU, at the hard one SIGKILL.
    limit(RLIMIT_CPU, rlim_t(bounds.processorSeconds), rlim_t(bounds.processorSeconds + 1));
    // A crash leaves no core file behind. The file size stays unlimited: the decoders' warnings go to the
    // standard error, which may be a log file.
    limit(RLIMIT_CORE, 0, 0);
    // Its own deadline too, should the parent stop watching: SIGALRM ends it.
    const itimerval deadline{{0, 0}, {bounds.wallMilliseconds / 1000 + 1, 0}};
    ::setitimer(ITIMER_REAL, &deadline, nullptr);

    // Unwinding further would run on as a copy of the parent.
    try {
        work(answerFd);
    } catch (const std::bad_alloc &) {
        ::_exit(outOfMemory);
    } catch (...) {
        ::_exit(brokeOff);
    }
    // No destructor of the parent's and no handler registered with atexit may run in the copy.
    ::_exit(0);
}

qint64 monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

enum class Reading
{
    Ended,
    TooLong,
    TimedOut,
    Cancelled
};

// Reads the answer until the child closes its end, the answer grows beyond largest, the deadline passes
// or cancelFd becomes readable.
Reading readAnswer(int fd, int cancelFd, qint64 largest, qint64 deadlineMs, QByteArray &answer)
{
    char buffer[64 * 1024];
    for (;;) {
        const qint64 left = deadlineMs - monotonicMs();
        if (left <= 0)
            return Reading::TimedOut;
        pollfd waiting[2] = {{fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        const int ready = ::poll(waiting, cancelFd >= 0 ? 2 : 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Reading::Ended;
        if (ready == 0)
            return Reading::TimedOut;
        if (cancelFd >= 0 && waiting[1].revents != 0)
            return Reading::Cancelled;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return Reading::Ended;
        answer.append(buffer, got);
        if (answer.size() > largest)
            return Reading::TooLong;
    }
}

int waitFor(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

QString stopReason(int status, const ChildBounds &bounds)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return u"Reading the picture took more than %1 s of processor time."_s.arg(bounds.processorSeconds);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return u"Reading the picture took longer than %1 ms."_s.arg(bounds.wallMilliseconds);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        return u"The picture's decoder was stopped at a system call that it may not make."_s;
    if (WIFSIGNALED(status))
        return u"The picture's decoder failed (%1); it may have run out of its %2 MB of memory."_s
            .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(status))))
            .arg(bounds.addressSpaceBytes >> 20);
    if (WIFEXITED(status) && WEXITSTATUS(status) == outOfMemory)
        return u"The picture's decoder ran out of its %1 MB of memory."_s.arg(bounds.addressSpaceBytes >> 20);
    if (WIFEXITED(status) && WEXITSTATUS(status) == brokeOff)
        return u"The picture's decoder broke off."_s;
    return u"The picture's decoder gave no answer."_s;
}

ChildOutcome stopped(const QString &reason)
{
    return {ChildOutcome::Ended::Stopped, QByteArray(), reason};
}

} // namespace

ChildOutcome runBoundedChild(const std::function<void(int answerFd)> &work, int keptDescriptor,
                             const ChildBounds &bounds, qint64 largestAnswer, int cancelFd)
{
    int answerPipe[2] = {-1, -1};
    if (::pipe2(answerPipe, O_CLOEXEC) != 0)
        return stopped(QString::fromLocal8Bit(std::strerror(errno)));
    const Descriptor answerEnd(answerPipe[0]);
    qint64 addressSpace = addressSpaceInUse();
    if (addressSpace < 0) {
        addressSpace = assumedAddressSpace;
        qCInfo(lcPlatform,
               "The address space in use is unknown (no /proc/self/statm): a decoding child may take %lld MB "
               "in all.",
               (addressSpace + bounds.addressSpaceBytes) >> 20);
    }
    const qint64 deadlineMs = monotonicMs() + bounds.wallMilliseconds;

    const pid_t child = ::fork();
    if (child == 0)
        runChild(work, answerPipe[1], keptDescriptor, addressSpace, bounds);
    const int forkError = errno;
    ::close(answerPipe[1]);
    if (child < 0)
        return stopped(QString::fromLocal8Bit(std::strerror(forkError)));

    ChildOutcome outcome;
    const Reading reading = readAnswer(answerEnd.get(), cancelFd, largestAnswer, deadlineMs, outcome.answer);
    // A child that has answered is ending already; one that has not is stopped.
    ::kill(child, SIGKILL);
    const int status = waitFor(child);

    switch (reading) {
    case Reading::Cancelled:
        return {ChildOutcome::Ended::Cancelled, QByteArray(), QString()};
    case Reading::TimedOut:
        return stopped(u"Reading the picture took longer than %1 ms."_s.arg(bounds.wallMilliseconds));
    case Reading::TooLong:
        return stopped(u"The picture's decoder gave an answer larger than the picture shown."_s);
    case Reading::Ended:
        break;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.ended = ChildOutcome::Ended::Stopped;
        outcome.reason = stopReason(status, bounds);
        return outcome;
    }
    outcome.ended = ChildOutcome::Ended::Answered;
    return outcome;
}
