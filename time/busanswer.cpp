#include "busanswer.h"

#include "base/descriptor.h"

#include <QStringList>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// The socket of the first address, as D-Bus writes one ("unix:path=/run/dbus/bus" or
// "unix:abstract=name", values escaped with %): its sockaddr, or false for any other transport.
bool socketAddress(const QString &address, sockaddr_un &socket, socklen_t &length)
{
    const QString first = address.section(u';', 0, 0);
    if (!first.startsWith(u"unix:"))
        return false;
    const QStringList pairs = first.mid(5).split(u',');
    for (const QString &pair : pairs) {
        const QString key = pair.section(u'=', 0, 0);
        if (key != u"path" && key != u"abstract")
            continue;
        const QByteArray value = QByteArray::fromPercentEncoding(pair.section(u'=', 1).toUtf8());
        const bool abstract = key == u"abstract";
        if (value.isEmpty() || value.size() + (abstract ? 1 : 0) >= qsizetype(sizeof socket.sun_path))
            return false;
        socket = {};
        socket.sun_family = AF_UNIX;
        std::memcpy(socket.sun_path + (abstract ? 1 : 0), value.constData(), size_t(value.size()));
        length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + size_t(value.size()) +
                           (abstract ? 0 : 1));
        return true;
    }
    return false;
}

// Waits for events on fd until deadline: false once it has passed.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wanted{fd, events, 0};
        const int ready = ::poll(&wanted, 1, int(left.count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true; // The next call says what went wrong.
    }
}

} // namespace

QString busSilence(const QString &address, std::chrono::milliseconds limit)
{
    sockaddr_un socket{};
    socklen_t length = 0;
    if (!socketAddress(address, socket, length))
        return QString();
    const Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.isOpen())
        return QString();
    const Clock::time_point deadline = Clock::now() + limit;
    const QString silent =
        u"the system bus at %1 did not answer within %2 seconds"_s.arg(address).arg(limit.count() / 1000.0);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr *>(&socket), length) != 0) {
        // A socket that is not there, or refuses, fails as fast for libdbus, with its own words.
        if (errno != EAGAIN && errno != EINPROGRESS)
            return QString();
        if (!waitFor(fd.get(), POLLOUT, deadline))
            return silent;
    }
    // An AUTH without a mechanism asks the bus which it takes: any daemon answers it at once.
    static constexpr char ask[] = "\0AUTH\r\n";
    if (!waitFor(fd.get(), POLLOUT, deadline))
        return silent;
    if (::send(fd.get(), ask, sizeof ask - 1, MSG_NOSIGNAL) != ssize_t(sizeof ask - 1))
        return QString();
    QByteArray answer;
    while (!answer.contains("\r\n")) {
        if (!waitFor(fd.get(), POLLIN, deadline))
            return silent;
        char buffer[256];
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return QString();
        if (got > 0)
            answer.append(buffer, got);
        if (answer.size() > 4096)
            break;
    }
    return QString();
}
