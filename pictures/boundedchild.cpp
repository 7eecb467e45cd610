#include "boundedchild.h"

#include "base/descriptor.h"
#include "base/failure.h"
#include "base/logging.h"
#include "pictures/descriptorpassing.h"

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
#include <sys/socket.h>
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

// What the child says on the request's socket when its work has returned.
constexpr char answered = 'A';

// What run() sends the child, beside the descriptor.
struct Go
{
    qint64 addressSpaceBytes = 0;
    qint32 processorSeconds = 0;
    qint32 wallMilliseconds = 0;
    qint32 argumentSize = 0;
    char argument[BoundedChild::largestArgument] = {};
};

[[noreturn]] void runChild(const BoundedChild::Prepare &prepare, int requestFd, int answerFd,
                           qint64 addressSpace)
{
    // Should the parent end first, the child ends with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    closeAllBut(answerFd, requestFd);
    const auto limit = [](int resource, rlim_t soft, rlim_t hard) {
        const rlimit value{soft, hard};
        ::setrlimit(resource, &value);
    };
    // A crash leaves no core file behind. The file size stays unlimited: the decoders' warnings go to the
    // standard error, which may be a log file.
    limit(RLIMIT_CORE, 0, 0);

    // Unwinding further would run on as a copy of the parent.
    try {
        const BoundedChild::Work work = prepare ? prepare() : BoundedChild::Work();
        Go go;
        Descriptor descriptor;
        // The parent went, or let the child go unused.
        if (!receiveWithDescriptor(requestFd, &go, sizeof go, descriptor))
            ::_exit(0);
        const qint64 largest = addressSpace + go.addressSpaceBytes;
        limit(RLIMIT_AS, rlim_t(largest), rlim_t(largest));
        // At the soft limit the kernel sends SIGXCPU, at the hard one SIGKILL.
        limit(RLIMIT_CPU, rlim_t(go.processorSeconds), rlim_t(go.processorSeconds + 1));
        // Its own deadline too, should the parent stop watching: SIGALRM ends it.
        const itimerval deadline{{0, 0}, {go.wallMilliseconds / 1000 + 1, 0}};
        ::setitimer(ITIMER_REAL, &deadline, nullptr);
        if (work)
            work(answerFd, descriptor.get(),
                 QByteArray(go.argument, std::clamp<qint32>(go.argumentSize, 0, sizeof go.argument)));
        // The answer is whole: said before the answer's end closes, so that the parent can pass the
        // answer on without waiting for this copy's end, which takes a millisecond or two.
        [[maybe_unused]] const bool told = writeAll(requestFd, &answered, sizeof answered);
        ::close(answerFd);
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

BoundedChild::BoundedChild(const Prepare &prepare)
{
    int answerPipe[2] = {-1, -1};
    int request[2] = {-1, -1};
    if (::pipe2(answerPipe, O_CLOEXEC) != 0) {
        m_forkError = errno;
        return;
    }
    m_answer = Descriptor(answerPipe[0]);
    const Descriptor answerWrite(answerPipe[1]);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, request) != 0) {
        m_forkError = errno;
        return;
    }
    m_request = Descriptor(request[0]);
    const Descriptor requestRead(request[1]);
    m_addressSpace = addressSpaceInUse();
    if (m_addressSpace < 0) {
        m_addressSpace = assumedAddressSpace;
        qCInfo(lcPlatform,
               "The address space in use is unknown (no /proc/self/statm): a decoding child may take %lld MB "
               "beyond what it is given.",
               m_addressSpace >> 20);
    }
    m_pid = ::fork();
    if (m_pid == 0)
        runChild(prepare, requestRead.get(), answerWrite.get(), m_addressSpace);
    if (m_pid < 0)
        m_forkError = errno;
}

BoundedChild::~BoundedChild()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    waitFor(m_pid);
}

ChildOutcome BoundedChild::run(int descriptor, const QByteArray &argument, const ChildBounds &bounds,
                               qint64 largestAnswer, int cancelFd)
{
    if (m_pid < 0)
        return stopped(QString::fromLocal8Bit(std::strerror(m_forkError ? m_forkError : ECHILD)));
    if (argument.size() > largestArgument)
        return stopped(u"The bounded child's argument is longer than %1 bytes."_s.arg(largestArgument));
    if (m_used)
        return stopped(u"The bounded child has done its work already."_s);
    m_used = true;
    const qint64 deadlineMs = monotonicMs() + bounds.wallMilliseconds;
    Go go;
    go.addressSpaceBytes = bounds.addressSpaceBytes;
    go.processorSeconds = bounds.processorSeconds;
    go.wallMilliseconds = bounds.wallMilliseconds;
    go.argumentSize = qint32(argument.size());
    std::memcpy(go.argument, argument.constData(), size_t(argument.size()));
    // A child that ended while it prepared gets nothing: its end says why.
    [[maybe_unused]] const bool sent = sendWithDescriptor(m_request.get(), &go, sizeof go, descriptor);

    ChildOutcome outcome;
    const Reading reading = readAnswer(m_answer.get(), cancelFd, largestAnswer, deadlineMs, outcome.answer);
    m_answer = Descriptor();
    // A child that has answered is ending already; one that has not is stopped.
    ::kill(m_pid, SIGKILL);
    char told = 0;
    if (reading == Reading::Ended && ::recv(m_request.get(), &told, 1, MSG_DONTWAIT) == 1 &&
        told == answered) {
        // Its end is waited for when it goes.
        outcome.ended = ChildOutcome::Ended::Answered;
        return outcome;
    }
    const int status = waitFor(std::exchange(m_pid, -1));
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

ChildOutcome runBoundedChild(const std::function<void(int answerFd)> &work, const ChildBounds &bounds,
                             qint64 largestAnswer, int cancelFd)
{
    BoundedChild child([&work] {
        return BoundedChild::Work([&work](int answerFd, int, const QByteArray &) { work(answerFd); });
    });
    return child.run(-1, QByteArray(), bounds, largestAnswer, cancelFd);
}
