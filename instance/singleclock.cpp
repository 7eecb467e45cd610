#include "singleclock.h"

#include "base/logging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr QByteArrayView answer = "forward\n";

// The folder's own name would not fit the length of a socket's path, so the files are named by its hash.
QString basePath(const QString &optionsFolder, const QString &runtimeFolder)
{
    const QString folder = QDir(optionsFolder).canonicalPath();
    const QByteArray hash =
        QCryptographicHash::hash(folder.isEmpty() ? optionsFolder.toUtf8() : folder.toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return QDir(runtimeFolder).filePath(u"quorvane-"_s + QString::fromLatin1(hash));
}

// Empty where folder is private to this user, else why not.
QString whyUnusable(const QString &folder)
{
    if (folder.isEmpty())
        return u"there is no runtime folder"_s;
    // A relative path would name a folder in whatever folder the clock starts from.
    if (QDir::isRelativePath(folder))
        return u"the runtime folder %1 is no absolute path"_s.arg(folder);
    struct stat status;
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        return u"the runtime folder %1 cannot be used: %2"_s.arg(
            folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(status.st_mode))
        return u"the runtime folder %1 is no folder"_s.arg(folder);
    if (status.st_uid != ::geteuid())
        return u"the runtime folder %1 belongs to another user"_s.arg(folder);
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return u"others may use the runtime folder %1 (mode %2)"_s.arg(folder).arg(status.st_mode & 07777, 4,
                                                                                   8, QChar(u'0'));
    return QString();
}

// The socket's address, or false where the path is longer than an address holds.
bool addressOf(const QString &path, sockaddr_un &address)
{
    const QByteArray encoded = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// Closes the descriptor when it goes out of scope.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// Waits until fd is ready for events or the deadline has passed.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline)
{
    while (true) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

SingleClock::SingleClock(const QString &optionsFolder, const QString &runtimeFolder)
    : m_unusableRuntimeFolder(whyUnusable(runtimeFolder)),
      m_socketPath(basePath(optionsFolder, runtimeFolder) + u".socket"_s),
      m_lock(std::make_unique<QLockFile>(basePath(optionsFolder, runtimeFolder) + u".lock"_s))
{
    // A lock is stale only when the process that holds it is gone, however long the clock has run.
    m_lock->setStaleLockTime(0ms);
}

SingleClock::~SingleClock()
{
    if (m_listening < 0)
        return;
    delete m_newStarts;
    ::close(m_listening);
    QFile::remove(m_socketPath);
}

std::optional<int> SingleClock::handOverToRunningClock(std::chrono::milliseconds patience)
{
    if (!m_unusableRuntimeFolder.isEmpty()) {
        qCWarning(lcPlatform,
                  "No lock of one clock per options file is taken, as %s: this clock runs without "
                  "asking for others.",
                  qPrintable(m_unusableRuntimeFolder));
        return std::nullopt;
    }
    const QDeadlineTimer deadline(patience);
    // The first start may hold the lock and not listen yet, or may end just now: try both until one holds.
    while (true) {
        if (takeLock())
            return std::nullopt;
        if (m_lock->error() != QLockFile::LockFailedError) {
            qCInfo(lcPlatform, "The lock %s cannot be written: this clock runs without asking for others.",
                   qPrintable(m_lock->fileName()));
            return std::nullopt;
        }
        if (askRunningClock(std::chrono::milliseconds(deadline.remainingTime())))
            return 0;
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    qint64 pid = 0;
    QString host;
    QString application;
    m_lock->getLockInfo(&pid, &host, &application);
    std::fprintf(stderr,
                 "quorvane: the clock of this folder already runs (process %lld) but does not answer; end it "
                 "to start another.\n",
                 static_cast<long long>(pid));
    return 1;
}

bool SingleClock::takeLock()
{
    if (!m_lock->tryLock(0ms))
        return false;
    listen();
    return true;
}

void SingleClock::listen()
{
    const auto cannotListen = [this](const char *why) {
        qCInfo(lcPlatform, "Cannot listen on %s (%s): a second start will not find this clock.",
               qPrintable(m_socketPath), why);
    };
    sockaddr_un address;
    if (!addressOf(m_socketPath, address))
        return cannotListen("its path is too long for a socket");
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return cannotListen(std::strerror(errno));
    // Only the holder of the lock gets here, so a socket that is left belongs to a clock that ended.
    ::unlink(address.sun_path);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        return cannotListen(std::strerror(errno));
    // The runtime folder is the user's own already; the socket is too.
    ::chmod(address.sun_path, S_IRUSR | S_IWUSR);
    if (::listen(socket.get(), 8) != 0) {
        ::unlink(address.sun_path);
        return cannotListen(std::strerror(errno));
    }
    m_listening = socket.release();
    m_newStarts = new QSocketNotifier(m_listening, QSocketNotifier::Read, this);
    connect(m_newStarts, &QSocketNotifier::activated, this, &SingleClock::answerNewStarts);
}

bool SingleClock::askRunningClock(std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    sockaddr_un address;
    if (!addressOf(m_socketPath, address))
        return false;
    Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return false;
    // A clock whose backlog is full (EAGAIN) does not accept: the caller tries again a little later, as it
    // does for a clock that does not listen yet.
    while (::connect(socket.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        if (errno != EINTR)
            return false;
    }
    QByteArray read;
    char buffer[16];
    while (read.size() < answer.size()) {
        const ssize_t got =
            ::read(socket.get(), buffer, std::min(sizeof(buffer), size_t(answer.size() - read.size())));
        if (got > 0) {
            read.append(buffer, got);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR) ||
                   (errno == EAGAIN && !waitFor(socket.get(), POLLIN, deadline))) {
            return false;
        }
    }
    return read == answer;
}

void SingleClock::answerNewStarts()
{
    while (true) {
        const Descriptor start(::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC));
        if (start.get() < 0) {
            // Out of descriptors, the waiting start stays in the backlog and the notifier would fire at once
            // again: it rests a second.
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                m_newStarts->setEnabled(false);
                QTimer::singleShot(1s, m_newStarts, [notifier = m_newStarts] { notifier->setEnabled(true); });
            }
            return;
        }
        Q_EMIT startedAgain();
        // The answer fits the socket's buffer, so it goes at once, whether the start reads it or not.
        static_cast<void>(
            ::send(start.get(), answer.data(), size_t(answer.size()), MSG_NOSIGNAL | MSG_DONTWAIT));
    }
}
