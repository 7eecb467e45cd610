#include "decoderprocess.h"
#include "installedprogram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The decoder program's end of the socket.
constexpr int decoderSocket = STDERR_FILENO + 1;

// Decoder processes that were stopped but had not ended yet: one held in a file system that does not
// answer ends only when it answers. Each is waited for when the next one starts.
std::vector<pid_t> s_stillEnding;

void reapEnded()
{
    std::erase_if(s_stillEnding, [](pid_t process) { return ::waitpid(process, nullptr, WNOHANG) != 0; });
}

qint64 monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Whether process, sent SIGKILL, has ended within milliseconds: one that has is waited for.
bool waitedForWithin(pid_t process, int milliseconds)
{
    // Where the kernel has no process descriptors, only one that has ended already is waited for.
    const Descriptor ended(int(::syscall(SYS_pidfd_open, process, 0)));
    const qint64 deadline = monotonicMs() + milliseconds;
    for (qint64 left = milliseconds; ended.isOpen() && left > 0; left = deadline - monotonicMs()) {
        pollfd readable{ended.get(), POLLIN, 0};
        if (::poll(&readable, 1, int(left)) != -1 || errno != EINTR)
            break;
    }
    pid_t waited = -1;
    do {
        waited = ::waitpid(process, nullptr, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    return waited != 0;
}

} // namespace

QByteArray DecoderProcess::clockFolder()
{
    // Once: the clock's file may be replaced (a package upgrade) while it runs, and the decoder program
    // with it; the link then names a deleted file.
    static const QByteArray folder = [] {
        const QString clock = QFile::symLinkTarget(u"/proc/self/exe"_s);
        return clock.isEmpty() ? QByteArray() : QFile::encodeName(QFileInfo(clock).path());
    }();
    return folder;
}

DecoderProcess::Surroundings DecoderProcess::Surroundings::ofThisThread()
{
    Surroundings surroundings;
    for (char **variable = environ; *variable != nullptr; ++variable)
        surroundings.environment.emplace_back(*variable);
    surroundings.clockProcessor = ::sched_getcpu();
    return surroundings;
}

DecoderProcess DecoderProcess::start(const Surroundings &surroundings)
{
    const QByteArray folder = clockFolder();
    if (folder.isEmpty()) {
        DecoderProcess process;
        process.m_startError = u"the clock's own file cannot be found in /proc/self/exe"_s;
        return process;
    }
    return startInstalledBeside(folder, surroundings);
}

DecoderProcess DecoderProcess::startInstalledBeside(const QByteArray &clockFolder,
                                                    const Surroundings &surroundings)
{
    const QString prefix =
        QDir::cleanPath(QFile::decodeName(clockFolder) + QStringLiteral("/" QUORVANE_PREFIX_FROM_PROGRAM));
    const QByteArray underPrefix = QUORVANE_DECODER_DIR "/quorvane-picture-decoder";
    const InstalledProgram program = openInstalledProgram(QFile::encodeName(prefix), underPrefix);
    const QString shown = QDir::cleanPath(prefix + u'/' + QFile::decodeName(underPrefix));
    if (!program.file.isOpen()) {
        DecoderProcess process;
        process.m_startError =
            program.refusal.isEmpty()
                ? program.openError
                : u"%1 was refused, as only root or the clock's user may have put it where it is: %2"_s.arg(
                      shown, program.refusal);
        return process;
    }
    // Started from the descriptor that was checked: the kernel opens it before it closes the descriptor.
    // The decoder's socket is put on its fixed number before the exec, so the program's descriptor must
    // lie above it, or the socket would replace it; where the clock's other threads left that number free,
    // the walk above may have taken it.
    const Descriptor above(program.file.get() > decoderSocket
                               ? -1
                               : ::fcntl(program.file.get(), F_DUPFD_CLOEXEC, decoderSocket + 1));
    const int file = above.isOpen() ? above.get() : program.file.get();
    return spawn("/proc/self/fd/" + QByteArray::number(file), shown, surroundings);
}

DecoderProcess DecoderProcess::startProgram(const QByteArray &program)
{
    return spawn(program, QFile::decodeName(program), Surroundings::ofThisThread());
}

DecoderProcess DecoderProcess::spawn(const QByteArray &program, const QString &shown,
                                     const Surroundings &surroundings)
{
    reapEnded();
    DecoderProcess process;
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        process.m_startError = QString::fromLocal8Bit(std::strerror(errno));
        return process;
    }
    Descriptor clockEnd(ends[0]);
    const Descriptor decoderEnd(ends[1]);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, decoderEnd.get(), decoderSocket);
    // It starts with the default handling of every signal and none blocked, whatever the clock's thread
    // has set.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t signals;
    ::sigfillset(&signals);
    ::posix_spawnattr_setsigdefault(&attributes, &signals);
    ::sigemptyset(&signals);
    ::posix_spawnattr_setsigmask(&attributes, &signals);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    QByteArray name = "quorvane-picture-decoder";
    QByteArray clock = QByteArray::number(::getpid());
    QByteArray processor = QByteArray::number(surroundings.clockProcessor);
    char *const arguments[] = {name.data(), clock.data(), processor.data(), nullptr};
    std::vector<char *> environment;
    environment.reserve(surroundings.environment.size() + 1);
    for (const QByteArray &variable : surroundings.environment)
        environment.push_back(const_cast<char *>(variable.constData()));
    environment.push_back(nullptr);
    pid_t pid = -1;
    const int error =
        ::posix_spawn(&pid, program.constData(), &actions, &attributes, arguments, environment.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        process.m_startError = u"%1: %2"_s.arg(shown, QString::fromLocal8Bit(std::strerror(error)));
        return process;
    }
    process.m_pid = pid;
    process.m_socket = std::move(clockEnd);
    return process;
}

DecoderProcess::DecoderProcess(DecoderProcess &&other) noexcept
    : m_socket(std::move(other.m_socket)),
      m_pid(std::exchange(other.m_pid, -1)),
      m_startError(std::move(other.m_startError))
{}

DecoderProcess &DecoderProcess::operator=(DecoderProcess &&other) noexcept
{
    DecoderProcess gone(std::move(*this));
    m_socket = std::move(other.m_socket);
    m_pid = std::exchange(other.m_pid, -1);
    m_startError = std::move(other.m_startError);
    return *this;
}

DecoderProcess::~DecoderProcess()
{
    if (m_pid <= 0)
        return;
    m_socket = Descriptor();
    // Its decoding child, if any, ends with it.
    ::kill(m_pid, SIGKILL);
    if (!waitedForWithin(m_pid, endingMilliseconds))
        s_stillEnding.push_back(m_pid);
}
