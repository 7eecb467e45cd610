#include "boundedchild.h"

#include "base/descriptor.h"
#include "base/failure.h"
#include "base/logging.h"
#include "pictures/socketmessage.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <new>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// What the child says on the request's socket: it has taken its argument, its work has returned, or its
// bounds are wider.
constexpr char taken = 'T';
constexpr char answered = 'A';
constexpr char widened = 'W';

// What run() sends the child.
struct Go
{
    ChildBounds bounds;
    ChildBounds widest;
    qint32 argumentSize = 0;
    char argument[BoundedChild::largestArgument] = {};
};

// wanted, within least and most (which is at least least).
ChildBounds within(const ChildBounds &wanted, const ChildBounds &least, const ChildBounds &most)
{
    return {std::clamp(wanted.addressSpaceBytes, least.addressSpaceBytes, most.addressSpaceBytes),
            std::clamp(wanted.processorSeconds, least.processorSeconds, most.processorSeconds),
            std::clamp(wanted.wallMilliseconds, least.wallMilliseconds, most.wallMilliseconds)};
}

void limit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit value{soft, hard};
    ::setrlimit(resource, &value);
}

// The child's bounds on itself: the hard limits at the widest, so that it can widen its soft ones.
void bound(const ChildBounds &bounds, const ChildBounds &widest, qint64 addressSpace)
{
    limit(RLIMIT_AS, rlim_t(addressSpace + bounds.addressSpaceBytes),
          rlim_t(addressSpace + widest.addressSpaceBytes));
    // At the soft limit the kernel sends SIGXCPU, at the hard one SIGKILL.
    limit(RLIMIT_CPU, rlim_t(bounds.processorSeconds), rlim_t(widest.processorSeconds + 1));
    // Its own deadline too, should the parent stop watching: SIGALRM ends it.
    const itimerval deadline{{0, 0}, {bounds.wallMilliseconds / 1000 + 1, 0}};
    ::setitimer(ITIMER_REAL, &deadline, nullptr);
}

// The child's standard streams: nothing to read, nowhere to write but errorFd, its parent's pipe. The
// caller's terminal is not the child's.
void ownStreams(int errorFd)
{
    const Descriptor nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!nothing.isOpen() || ::dup2(nothing.get(), STDIN_FILENO) < 0 ||
        ::dup2(nothing.get(), STDOUT_FILENO) < 0 || ::dup2(errorFd, STDERR_FILENO) < 0)
        ::_exit(brokeOff);
}

[[noreturn]] void runChild(const BoundedChild::Prepare &prepare, int requestFd, int answerFd, int errorFd,
                           qint64 addressSpace)
{
    // Should the parent end first, the child ends with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ownStreams(errorFd);
    closeAllBut(answerFd, requestFd);
    // A crash leaves no core file behind.
    limit(RLIMIT_CORE, 0, 0);

    // Unwinding further would run on as a copy of the parent.
    try {
        const BoundedChild::Work work = prepare ? prepare() : BoundedChild::Work();
        Go go;
        // The parent went, or let the child go unused.
        if (!receiveMessage(requestFd, &go, sizeof go))
            ::_exit(0);
        // Said before anything of the work, so that an end before it is this copy's, not its argument's.
        if (!writeAll(requestFd, &taken, sizeof taken))
            ::_exit(0);
        bound(go.bounds, go.widest, addressSpace);
        // No other process or thread (for a user other than root, whose count the kernel does not
        // limit), and no file written: its answer and its words go into pipes.
        limit(RLIMIT_NPROC, 0, 0);
        limit(RLIMIT_FSIZE, 0, 0);
        const BoundedChild::Widen widen = [&go, requestFd, addressSpace](const ChildBounds &wanted) {
            const ChildBounds bounds = within(wanted, go.bounds, go.widest);
            bound(bounds, go.widest, addressSpace);
            char message[1 + sizeof bounds] = {widened};
            std::memcpy(message + 1, &bounds, sizeof bounds);
            [[maybe_unused]] const bool told = writeAll(requestFd, message, sizeof message);
        };
        if (work)
            work(answerFd,
                 QByteArray(go.argument, std::clamp<qint32>(go.argumentSize, 0, sizeof go.argument)), widen);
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
    Cancelled,
    NotTaken
};

// What the parent knows of a running child.
struct Watched
{
    int answerFd = -1;
    // The request's socket, -1 once the child closed its end.
    int requestFd = -1;
    int cancelFd = -1;
    // What the child writes to its standard error, -1 once it has closed it.
    int errorFd = -1;
    qint64 startedMs = 0;
    // By when the child must have taken its argument, or -1 for no bound but the wall time's.
    qint64 takenByMs = -1;
    ChildBounds bounds;
    ChildBounds least;
    ChildBounds widest;
    bool taken = false;
    bool answered = false;
    bool widened = false;
    QByteArray errorOutput;
};

// What fd holds now, read into buffer: its length, 0 where nothing is there yet, -1 once it has ended.
ssize_t readNow(int fd, char *buffer, size_t size)
{
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) == 0)
            return 0;
        const ssize_t got = ::read(fd, buffer, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return got > 0 ? got : -1;
    }
}

// Takes what the child wrote to its standard error, keeping the first BoundedChild::largestErrorOutput
// bytes; false once it has closed it.
bool takeErrorOutput(Watched &child)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = readNow(child.errorFd, buffer, sizeof buffer);
        if (got <= 0)
            return got == 0;
        child.errorOutput.append(
            buffer, std::min<qsizetype>(got, BoundedChild::largestErrorOutput - child.errorOutput.size()));
    }
}

// Takes what the child said on the request's socket; false once it has nothing more to say.
bool takeMessages(Watched &child)
{
    for (;;) {
        char message[1 + sizeof(ChildBounds)];
        const ssize_t got = readNow(child.requestFd, message, sizeof message);
        if (got <= 0)
            return got == 0;
        if (message[0] == taken) {
            child.taken = true;
        } else if (message[0] == answered) {
            child.answered = true;
        } else if (message[0] == widened && got == ssize_t(sizeof message)) {
            ChildBounds wanted;
            std::memcpy(&wanted, message + 1, sizeof wanted);
            child.bounds = within(wanted, child.least, child.widest);
            child.widened = true;
        }
    }
}

// Reads the answer until the child closes its end, the answer grows beyond largest, the deadline passes
// or cancelFd becomes readable; the child may widen its bounds meanwhile.
Reading readAnswer(Watched &child, qint64 largest, QByteArray &answer)
{
    char buffer[64 * 1024];
    for (;;) {
        const qint64 now = monotonicMs();
        qint64 left = child.startedMs + child.bounds.wallMilliseconds - now;
        if (left <= 0)
            return Reading::TimedOut;
        if (!child.taken && child.takenByMs >= 0) {
            if (now >= child.takenByMs)
                return Reading::NotTaken;
            left = std::min(left, child.takenByMs - now);
        }
        // poll() passes over a descriptor of -1.
        pollfd waiting[4] = {{child.answerFd, POLLIN, 0},
                             {child.cancelFd, POLLIN, 0},
                             {child.requestFd, POLLIN, 0},
                             {child.errorFd, POLLIN, 0}};
        const int ready = ::poll(waiting, 4, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return Reading::Ended;
        if (ready == 0)
            continue;
        if (waiting[1].revents != 0)
            return Reading::Cancelled;
        if (waiting[2].revents != 0 && !takeMessages(child))
            child.requestFd = -1;
        if (waiting[3].revents != 0 && !takeErrorOutput(child))
            child.errorFd = -1;
        if (waiting[0].revents == 0)
            continue;
        const ssize_t got = ::read(child.answerFd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return Reading::Ended;
        answer.append(buffer, got);
        if (answer.size() > largest)
            return Reading::TooLong;
    }
}

// Children that were stopped but had not ended yet: one held in a file system that does not answer
// ends only when it answers, or is unmounted. Each is waited for when the next child is made.
std::vector<pid_t> s_ending;

void reapEnded()
{
    std::erase_if(s_ending, [](pid_t child) { return ::waitpid(child, nullptr, WNOHANG) != 0; });
}

// How a child ended: its status, the processor time that it took, as the kernel counted them, and its
// address space limit at its end (-1 where unknown).
struct Ending
{
    int status = 0;
    qint64 processorMs = 0;
    qint64 addressSpaceLimit = -1;
};

// How a child that was sent SIGKILL ended, waiting for it a moment at most; nothing where it has not
// ended by then (it is waited for later).
std::optional<Ending> waitForKilled(pid_t child)
{
    // Where the kernel has no process descriptors, the wait has no bound.
    const Descriptor process(int(::syscall(SYS_pidfd_open, child, 0)));
    pollfd ended{process.get(), POLLIN, 0};
    while (process.isOpen() && ::poll(&ended, 1, 250) < 0 && errno == EINTR) {
    }
    // The limit that the child really ran under, which it may have set lower than it said: the kernel
    // still holds it while the child is a zombie.
    rlimit addressSpace{};
    const qint64 limit =
        ::prlimit(child, RLIMIT_AS, nullptr, &addressSpace) == 0 && addressSpace.rlim_cur != RLIM_INFINITY
            ? qint64(addressSpace.rlim_cur)
            : -1;
    int status = 0;
    rusage usage = {};
    pid_t waited = -1;
    do {
        waited = ::wait4(child, &status, process.isOpen() ? WNOHANG : 0, &usage);
    } while (waited < 0 && errno == EINTR);
    if (waited == child)
        return Ending{status,
                      (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
                          (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000,
                      limit};
    if (waited == 0)
        s_ending.push_back(child);
    return std::nullopt;
}

// Why a child ended as it did. The child sets its limits on itself and may set them lower than it said:
// the time named is the bound that its parent allowed, or the time that really passed where that is less
// (the processor time to the nearest second: the kernel's count of it can fall a little short of the
// limit at which it stopped the child); the memory named is what its address space limit at its end left
// it beyond the addressSpace that it inherited.
QString stopReason(const Ending &ending, qint64 elapsedMs, const ChildBounds &bounds, qint64 addressSpace)
{
    const int status = ending.status;
    const qint64 megabytes =
        (ending.addressSpaceLimit >= 0 ? std::max<qint64>(ending.addressSpaceLimit - addressSpace, 0)
                                       : bounds.addressSpaceBytes) >>
        20;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
        return u"Reading the picture took more than %1 s of processor time."_s.arg(
            std::min<qint64>(bounds.processorSeconds, (ending.processorMs + 500) / 1000));
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return u"Reading the picture took longer than %1 ms."_s.arg(
            std::min<qint64>(bounds.wallMilliseconds, elapsedMs));
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        return u"The picture's decoder was stopped writing to a file."_s;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        return u"The picture's decoder was stopped at a system call that it may not make."_s;
    if (WIFSIGNALED(status))
        return u"The picture's decoder failed (%1); it may have run out of its %2 MB of memory."_s
            .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(status))))
            .arg(megabytes);
    if (WIFEXITED(status) && WEXITSTATUS(status) == outOfMemory)
        return u"The picture's decoder ran out of its %1 MB of memory."_s.arg(megabytes);
    if (WIFEXITED(status) && WEXITSTATUS(status) == brokeOff)
        return u"The picture's decoder broke off."_s;
    return u"The picture's decoder gave no answer."_s;
}

// The kernel starts a new process where it finds a processor free, often an idle one, which can take
// milliseconds to wake (on a virtual machine above all) while the parent waits for the child's answer.
// Held to the processor that it runs on, the parent forks a child that runs there as soon as the parent
// waits; on leaving, each of the two takes back the processors that the parent had.
class ForkOnThisProcessor
{
public:
    ForkOnThisProcessor()
    {
        CPU_ZERO(&m_allowed);
        const int here = ::sched_getcpu();
        if (here < 0 || ::sched_getaffinity(0, sizeof m_allowed, &m_allowed) != 0)
            return;
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(here, &only);
        m_held = ::sched_setaffinity(0, sizeof only, &only) == 0;
    }
    ~ForkOnThisProcessor()
    {
        if (m_held)
            ::sched_setaffinity(0, sizeof m_allowed, &m_allowed);
    }
    ForkOnThisProcessor(const ForkOnThisProcessor &) = delete;
    ForkOnThisProcessor &operator=(const ForkOnThisProcessor &) = delete;

private:
    cpu_set_t m_allowed;
    bool m_held = false;
};

pid_t forkOnThisProcessor()
{
    const ForkOnThisProcessor held;
    return ::fork();
}

ChildOutcome stopped(const QString &reason)
{
    return {ChildOutcome::Ended::Stopped, QByteArray(), reason, 0, false, QByteArray()};
}

} // namespace

BoundedChild::BoundedChild(const Prepare &prepare)
{
    reapEnded();
    int answerPipe[2] = {-1, -1};
    int request[2] = {-1, -1};
    if (::pipe2(answerPipe, O_CLOEXEC) != 0) {
        m_forkError = errno;
        return;
    }
    m_answer = Descriptor(answerPipe[0]);
    const Descriptor answerWrite(answerPipe[1]);
    // A record for each message, so that a widening is read whole or not at all.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, request) != 0) {
        m_forkError = errno;
        return;
    }
    m_request = Descriptor(request[0]);
    const Descriptor requestRead(request[1]);
    int errorPipe[2] = {-1, -1};
    if (::pipe2(errorPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_forkError = errno;
        return;
    }
    m_errors = Descriptor(errorPipe[0]);
    const Descriptor errorWrite(errorPipe[1]);
    m_addressSpace = addressSpaceInUse();
    if (m_addressSpace < 0) {
        m_addressSpace = assumedAddressSpace;
        qCInfo(lcPlatform,
               "The address space in use is unknown (no /proc/self/statm): a decoding child may take %lld MB "
               "beyond what it is given.",
               m_addressSpace >> 20);
    }
    m_pid = forkOnThisProcessor();
    if (m_pid == 0)
        runChild(prepare, requestRead.get(), answerWrite.get(), errorWrite.get(), m_addressSpace);
    if (m_pid < 0)
        m_forkError = errno;
}

BoundedChild::~BoundedChild()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    waitForKilled(m_pid);
}

bool BoundedChild::isWaiting()
{
    if (m_pid > 0 && !m_used && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid > 0 && !m_used;
}

ChildOutcome BoundedChild::run(const QByteArray &argument, const ChildBounds &bounds,
                               const ChildBounds &widest, qint64 largestAnswer, int cancelFd,
                               int takenWithinMs)
{
    if (m_pid < 0)
        return stopped(QString::fromLocal8Bit(std::strerror(m_forkError ? m_forkError : ECHILD)));
    if (argument.size() > largestArgument)
        return stopped(u"The bounded child's argument is longer than %1 bytes."_s.arg(largestArgument));
    if (m_used)
        return stopped(u"The bounded child has done its work already."_s);
    reapEnded();
    if (s_ending.size() >= size_t(mostStillEnding))
        return stopped(u"The file system of earlier pictures has not answered: no picture is read until it "
                       u"does."_s);
    m_used = true;
    Watched child;
    child.answerFd = m_answer.get();
    child.requestFd = m_request.get();
    child.cancelFd = cancelFd;
    child.errorFd = m_errors.get();
    child.startedMs = monotonicMs();
    child.takenByMs = takenWithinMs >= 0 ? child.startedMs + takenWithinMs : -1;
    child.bounds = child.least = bounds;
    child.widest = within(widest, bounds,
                          {std::numeric_limits<qint64>::max(), std::numeric_limits<int>::max(),
                           std::numeric_limits<int>::max()});
    Go go;
    go.bounds = child.bounds;
    go.widest = child.widest;
    go.argumentSize = qint32(argument.size());
    std::memcpy(go.argument, argument.constData(), size_t(argument.size()));
    // A child that ended while it prepared gets nothing: its end says why.
    [[maybe_unused]] const bool sent = sendMessage(m_request.get(), &go, sizeof go);

    ChildOutcome outcome;
    Reading reading = readAnswer(child, largestAnswer, outcome.answer);
    m_answer = Descriptor();
    // A child that has answered is ending already; one that has not is stopped.
    ::kill(m_pid, SIGKILL);
    if (reading == Reading::Ended && child.requestFd >= 0)
        takeMessages(child);
    if (child.errorFd >= 0)
        takeErrorOutput(child);
    m_errors = Descriptor();
    outcome.errorOutput = std::move(child.errorOutput);
    outcome.widened = child.widened;
    const bool endedUntaken = reading == Reading::Ended && !child.taken;
    if (endedUntaken)
        reading = Reading::NotTaken;
    if (reading == Reading::Ended && child.answered) {
        // Its end is waited for when it goes.
        outcome.ended = ChildOutcome::Ended::Answered;
        return outcome;
    }
    const std::optional<Ending> ending = waitForKilled(std::exchange(m_pid, -1));
    const qint64 elapsedMs = monotonicMs() - child.startedMs;
    const auto ended = [&outcome](ChildOutcome::Ended how, const QString &reason) {
        outcome.ended = how;
        outcome.answer.clear();
        outcome.reason = reason;
        return outcome;
    };
    switch (reading) {
    case Reading::Cancelled:
        return ended(ChildOutcome::Ended::Cancelled, QString());
    case Reading::TimedOut:
        return ended(ChildOutcome::Ended::Stopped,
                     u"Reading the picture took longer than %1 ms."_s.arg(child.bounds.wallMilliseconds));
    case Reading::TooLong:
        return ended(ChildOutcome::Ended::Stopped,
                     u"The picture's decoder gave an answer larger than the picture shown."_s);
    case Reading::NotTaken:
        return ended(ChildOutcome::Ended::NotTaken,
                     endedUntaken ? u"The picture's decoder ended before it took the picture."_s
                                  : u"The picture's decoder did not take the picture within %1 ms."_s.arg(
                                        takenWithinMs));
    case Reading::Ended:
        break;
    }
    if (!ending)
        return ended(ChildOutcome::Ended::Stopped, u"The picture's decoder gave no answer."_s);
    if (const int status = ending->status; !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome.ended = ChildOutcome::Ended::Stopped;
        outcome.reason = stopReason(*ending, elapsedMs, child.bounds, m_addressSpace);
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return outcome;
    }
    outcome.ended = ChildOutcome::Ended::Answered;
    return outcome;
}

ChildOutcome runBoundedChild(const std::function<void(int answerFd)> &work, const ChildBounds &bounds,
                             qint64 largestAnswer, int cancelFd)
{
    BoundedChild child([&work] {
        return BoundedChild::Work(
            [&work](int answerFd, const QByteArray &, const BoundedChild::Widen &) { work(answerFd); });
    });
    return child.run(QByteArray(), bounds, bounds, largestAnswer, cancelFd);
}
