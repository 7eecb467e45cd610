/*
 * Chooses the Qt platform from the environment, explains why no display could be reached, and
 * words the notice for platforms where the clock cannot place itself. The choice only reads
 * variables, whereas the explanation connects to the X server and to the compositor's socket, and
 * closes each connection once it has its answer. It takes the platforms in order and ends at the
 * first that has its display, so a reason is put together only after all have failed.
 */
#include "displayplatform.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

bool xServerAnswers(const QString &display)
{
    // xcb_connect() returns an object even when it fails, so the error is read from the object,
    // which is released in both cases.
    xcb_connection_t *const connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

// As libwayland finds its compositor: a relative name lies in XDG_RUNTIME_DIR, and "wayland-0" is the
// name when none is set.
QString waylandSocket(const QProcessEnvironment &environment)
{
    QString name = environment.value(u"WAYLAND_DISPLAY"_s);
    if (name.isEmpty())
        name = u"wayland-0"_s;
    if (QDir::isAbsolutePath(name))
        return name;
    const QString runtime = environment.value(u"XDG_RUNTIME_DIR"_s);
    // A relative name without a runtime folder gives an empty path, which compositorAnswers()
    // takes as no answer.
    return runtime.isEmpty() ? QString() : QDir(runtime).filePath(name);
}

bool compositorAnswers(const QString &socketPath)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    // The path must leave room in sun_path for its terminating zero; a longer one is refused
    // rather than cut to another socket's name.
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Only a connection proves a compositor: a socket file left behind by one that has ended still
    // exists but refuses.
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return answers;
}

} // namespace

QByteArray preferredPlatform(const QProcessEnvironment &environment)
{
    const auto set = [&environment](const QString &name) {
        return !environment.value(name).isEmpty();
    };
    if (set(u"QT_QPA_PLATFORM"_s))
        return {};
    if (set(u"DISPLAY"_s) &&
        (set(u"WAYLAND_DISPLAY"_s) || environment.value(u"XDG_SESSION_TYPE"_s) == u"wayland"_s))
        return QByteArrayLiteral("xcb");
    return {};
}

QString missingDisplay(const QProcessEnvironment &environment, const QByteArray &platform)
{
    QString platforms = QString::fromLocal8Bit(platform);
    if (platforms.isEmpty())
        platforms = environment.value(u"QT_QPA_PLATFORM"_s);
    // Qt's own choice on Linux tries both.
    if (platforms.isEmpty())
        platforms = u"wayland;xcb"_s;

    const QString display = environment.value(u"DISPLAY"_s);
    const QString waylandName = environment.value(u"WAYLAND_DISPLAY"_s);
    // A display that is set but does not answer is what the user needs to hear of; the unset ones only
    // when nothing is set.
    QStringList unanswered;
    QStringList unset;
    for (const QString &entry : platforms.split(u';', Qt::SkipEmptyParts)) {
        // Drops a platform's options: "vnc:size=800x600" becomes "vnc".
        const QString name = entry.section(u':', 0, 0);
        if (name == u"xcb"_s) {
            if (display.isEmpty())
                unset += u"DISPLAY"_s;
            else if (xServerAnswers(display))
                return QString();
            else
                unanswered += u"no X server answers at DISPLAY=%1"_s.arg(display);
        } else if (name.startsWith(u"wayland"_s)) {
            // WAYLAND_SOCKET hands over a connection that is already open, so it counts as a
            // display without a try.
            if (!environment.value(u"WAYLAND_SOCKET"_s).isEmpty() ||
                compositorAnswers(waylandSocket(environment)))
                return QString();
            if (waylandName.isEmpty())
                unset += u"WAYLAND_DISPLAY"_s;
            else
                unanswered += u"no Wayland compositor answers at WAYLAND_DISPLAY=%1"_s.arg(waylandName);
        } else {
            return QString();
        }
    }
    // A list such as "wayland;wayland-egl" enters the same reason or the same variable twice; left
    // in, the text would name it twice.
    unanswered.removeDuplicates();
    unset.removeDuplicates();
    // Puts DISPLAY before WAYLAND_DISPLAY, although Wayland is tried first by default.
    unset.sort();
    QString reason = unanswered.join(u", and "_s);
    if (reason.isEmpty())
        reason = unset.size() == 1 ? u"%1 is not set"_s.arg(unset.constFirst())
                                   : u"neither %1 nor %2 is set"_s.arg(unset.value(0), unset.value(1));
    return u"found no display to show the clock on: %1."_s.arg(reason);
}

QString placementNotice(const QString &platformName, const QString &program)
{
    // The prefix also takes in variants such as wayland-egl.
    if (!platformName.startsWith(u"wayland"_s))
        return QString();
    return u"This desktop does not let a program place its own window, so the clock stays where the desktop "
           "puts it: its stored position is not used, and the scroll bars of the options window do not "
           "move it.\n\nTo place the clock, start it on X11 (XWayland):\n\nQT_QPA_PLATFORM=xcb %1"_s.arg(
               program);
}
