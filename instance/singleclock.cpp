#include "singleclock.h"

#include "base/logging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr QByteArrayView answer = "forward\n";

// The folder's own name would not fit the length of a socket's path, so the files are named by its hash.
QString basePath(const QString &programFolder, const QString &runtimeFolder)
{
    const QString folder = QDir(programFolder).canonicalPath();
    const QByteArray hash =
        QCryptographicHash::hash(folder.isEmpty() ? programFolder.toUtf8() : folder.toUtf8(),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return QDir(runtimeFolder).filePath(u"quorvane-"_s + QString::fromLatin1(hash));
}

} // namespace

SingleClock::SingleClock(const QString &programFolder, const QString &runtimeFolder)
    : m_socketPath(basePath(programFolder, runtimeFolder) + u".socket"_s),
      m_lock(std::make_unique<QLockFile>(basePath(programFolder, runtimeFolder) + u".lock"_s)),
      m_server(new QLocalServer(this))
{
    // A lock is stale only when the process that holds it is gone, however long the clock has run.
    m_lock->setStaleLockTime(0ms);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleClock::answerNewStarts);
}

SingleClock::~SingleClock() = default;

std::optional<int> SingleClock::handOverToRunningClock(std::chrono::milliseconds patience)
{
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
    // Only the holder of the lock gets here, so a socket that is left belongs to a clock that ended.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        qCInfo(lcPlatform, "Cannot listen on %s (%s): a second start will not find this clock.",
               qPrintable(m_socketPath), qPrintable(m_server->errorString()));
}

bool SingleClock::askRunningClock(std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    QByteArray read;
    while (read.size() < answer.size() && socket.waitForReadyRead(int(deadline.remainingTime())))
        read += socket.read(answer.size() - read.size());
    return read == answer;
}

void SingleClock::answerNewStarts()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        Q_EMIT startedAgain();
        // The answer fits the socket's buffer, so the socket closes at once, whether the start reads or not.
        socket->write(answer.data(), answer.size());
        socket->disconnectFromServer();
    }
}
