/*
 * Tries the choice of platform, the search for a display that answers and the notice about
 * placement, each as a table of cases run through one check. Every environment is built from a
 * list of NAME=value strings, starting from an empty one. Where a compositor must answer, a real
 * Unix socket listens in a temporary folder; the folder's path is known only while a case runs, so
 * the tables hold a placeholder for it.
 */
#include "display/displayplatform.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class DisplayPlatformTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldPreferX11OnlyUnderWaylandWithAnXServer_data();
    void shouldPreferX11OnlyUnderWaylandWithAnXServer();
    void shouldFindADisplayOnlyWhereOneAnswers_data();
    void shouldFindADisplayOnlyWhereOneAnswers();
    void shouldTellOnlyWhereTheClockCannotPlaceItself_data();
    void shouldTellOnlyWhereTheClockCannotPlaceItself();
};

namespace {

// Splits at the first equals sign only, so a value may hold more of them. "DISPLAY=" inserts the
// name with an empty value, which the functions under test take as unset.
QProcessEnvironment environmentOf(const QStringList &variables)
{
    QProcessEnvironment environment;
    for (const QString &variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    return environment;
}

// A listening socket where a Wayland compositor would have its own; closed with the object.
class ListeningSocket
{
public:
    explicit ListeningSocket(const QString &path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        // The zeroed address supplies the terminating zero, which the copy of the name's bytes
        // leaves out.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = path.toLocal8Bit();
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        // Nothing accepts a connection: the kernel completes a connect to a listening socket by
        // itself and queues it, which is all the tested code needs to see.
        m_listening = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0 &&
                      ::listen(m_fd, 1) == 0;
    }
    // Closing leaves the socket's file in place; the temporary folder takes it away.
    ~ListeningSocket() { ::close(m_fd); }
    // A copy would close the same descriptor a second time.
    ListeningSocket(const ListeningSocket &) = delete;
    ListeningSocket &operator=(const ListeningSocket &) = delete;
    bool isListening() const { return m_listening; }

private:
    int m_fd;
    bool m_listening = false;
};

} // namespace

void DisplayPlatformTest::shouldPreferX11OnlyUnderWaylandWithAnXServer_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QByteArray>("platform");
    QTest::newRow("X11 session") << QStringList{u"DISPLAY=:0"_s} << QByteArray();
    QTest::newRow("Wayland with XWayland")
        << QStringList{u"DISPLAY=:0"_s, u"WAYLAND_DISPLAY=wayland-0"_s} << QByteArray("xcb");
    // The session type alone is enough here, as WAYLAND_DISPLAY is not set.
    QTest::newRow("Wayland session type with XWayland")
        << QStringList{u"DISPLAY=:1"_s, u"XDG_SESSION_TYPE=wayland"_s} << QByteArray("xcb");
    QTest::newRow("Wayland without an X server")
        << QStringList{u"WAYLAND_DISPLAY=wayland-0"_s} << QByteArray();
    QTest::newRow("the user chose a platform")
        << QStringList{u"DISPLAY=:0"_s, u"WAYLAND_DISPLAY=wayland-0"_s, u"QT_QPA_PLATFORM=wayland"_s}
        << QByteArray();
    // The empty QT_QPA_PLATFORM does not count as the user's choice, so the test of DISPLAY is
    // reached; that is empty too, and xcb is not asked for.
    QTest::newRow("empty variables count as unset")
        << QStringList{u"DISPLAY="_s, u"WAYLAND_DISPLAY=wayland-0"_s, u"QT_QPA_PLATFORM="_s} << QByteArray();
}

void DisplayPlatformTest::shouldPreferX11OnlyUnderWaylandWithAnXServer()
{
    QFETCH(QStringList, variables);
    QFETCH(QByteArray, platform);
    QCOMPARE(preferredPlatform(environmentOf(variables)), platform);
}

void DisplayPlatformTest::shouldFindADisplayOnlyWhereOneAnswers_data()
{
    // @RUNTIME@ stands for a folder that holds a listening socket "wayland-live" and nothing else. No X
    // server answers at display :65000 on any machine that runs these tests.
    QTest::addColumn<QStringList>("variables");
    // The platform the program itself asks for; empty leaves the choice to QT_QPA_PLATFORM, or
    // else to both display servers.
    QTest::addColumn<QByteArray>("platform");
    // The reason alone, without the sentence that the check puts around it; empty where a display
    // is found.
    QTest::addColumn<QString>("missing");
    QTest::newRow("no display at all") << QStringList{u"XDG_RUNTIME_DIR=@RUNTIME@"_s} << QByteArray()
                                       << u"neither DISPLAY nor WAYLAND_DISPLAY is set"_s;
    QTest::newRow("no runtime folder either")
        << QStringList{} << QByteArray() << u"neither DISPLAY nor WAYLAND_DISPLAY is set"_s;
    // Wayland is tried as well and fails, but its variable is unset, and unset variables go
    // unmentioned once a set display has failed to answer.
    QTest::newRow("an X display where no server answers")
        << QStringList{u"DISPLAY=:65000"_s, u"XDG_RUNTIME_DIR=@RUNTIME@"_s} << QByteArray()
        << u"no X server answers at DISPLAY=:65000"_s;
    // The platform given outweighs the live compositor: only X is tried, so only X is named.
    QTest::newRow("X11 asked for, where no server answers")
        << QStringList{u"DISPLAY=:65000"_s, u"WAYLAND_DISPLAY=wayland-live"_s, u"XDG_RUNTIME_DIR=@RUNTIME@"_s}
        << QByteArray("xcb") << u"no X server answers at DISPLAY=:65000"_s;
    QTest::newRow("a Wayland compositor that answers")
        << QStringList{u"WAYLAND_DISPLAY=wayland-live"_s, u"XDG_RUNTIME_DIR=@RUNTIME@"_s} << QByteArray()
        << QString();
    // An absolute path is used as it stands, so no runtime folder is needed.
    QTest::newRow("a Wayland compositor named by its path")
        << QStringList{u"WAYLAND_DISPLAY=@RUNTIME@/wayland-live"_s} << QByteArray() << QString();
    QTest::newRow("a Wayland display where no compositor answers")
        << QStringList{u"WAYLAND_DISPLAY=wayland-gone"_s, u"XDG_RUNTIME_DIR=@RUNTIME@"_s} << QByteArray()
        << u"no Wayland compositor answers at WAYLAND_DISPLAY=wayland-gone"_s;
    // The reasons come in the order the platforms are tried, Wayland first.
    QTest::newRow("neither answers")
        << QStringList{u"DISPLAY=:65000"_s, u"WAYLAND_DISPLAY=wayland-gone"_s, u"XDG_RUNTIME_DIR=@RUNTIME@"_s}
        << QByteArray()
        << u"no Wayland compositor answers at WAYLAND_DISPLAY=wayland-gone, and no X server answers at DISPLAY=:65000"_s;
    // DISPLAY is not looked at, since the list of platforms holds only Wayland. The socket falls
    // back to wayland-0, which the folder lacks.
    QTest::newRow("the user asked for Wayland where there is only a dead X display")
        << QStringList{u"QT_QPA_PLATFORM=wayland"_s, u"DISPLAY=:65000"_s, u"XDG_RUNTIME_DIR=@RUNTIME@"_s}
        << QByteArray() << u"WAYLAND_DISPLAY is not set"_s;
    // The xcb entry fails for want of DISPLAY, and the loop goes on to the compositor that
    // answers.
    QTest::newRow("the user asked for X11 or else Wayland")
        << QStringList{u"QT_QPA_PLATFORM=xcb;wayland"_s, u"WAYLAND_DISPLAY=wayland-live"_s,
                       u"XDG_RUNTIME_DIR=@RUNTIME@"_s}
        << QByteArray() << QString();
    QTest::newRow("a platform without a display server")
        << QStringList{u"QT_QPA_PLATFORM=offscreen"_s} << QByteArray() << QString();
    // What follows the colon is cut off before the name is compared, leaving vnc, which needs
    // neither server.
    QTest::newRow("a platform with options")
        << QStringList{u"QT_QPA_PLATFORM=vnc:size=800x600"_s} << QByteArray() << QString();
}

void DisplayPlatformTest::shouldFindADisplayOnlyWhereOneAnswers()
{
    QFETCH(QStringList, variables);
    QFETCH(QByteArray, platform);
    QFETCH(QString, missing);
    // Declared before the socket, so that it is destroyed after it: the folder must be there for
    // the bind and stay until the socket is closed.
    const QTemporaryDir runtime;
    const ListeningSocket compositor(runtime.filePath(u"wayland-live"_s));
    QVERIFY(compositor.isListening());
    // Must come before the environment is built, as the values are copied from these strings.
    variables.replaceInStrings(u"@RUNTIME@"_s, runtime.path());
    const QString found = missingDisplay(environmentOf(variables), platform);
    QCOMPARE(found,
             missing.isEmpty() ? QString() : u"found no display to show the clock on: %1."_s.arg(missing));
}

void DisplayPlatformTest::shouldTellOnlyWhereTheClockCannotPlaceItself_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("told");
    QTest::newRow("X11") << u"xcb"_s << false;
    QTest::newRow("Wayland") << u"wayland"_s << true;
    QTest::newRow("Wayland through EGL") << u"wayland-egl"_s << true;
    QTest::newRow("offscreen") << u"offscreen"_s << false;
}

void DisplayPlatformTest::shouldTellOnlyWhereTheClockCannotPlaceItself()
{
    QFETCH(QString, platform);
    QFETCH(bool, told);
    const QString notice = placementNotice(platform, u"/opt/clock/quorvane"_s);
    QCOMPARE(!notice.isEmpty(), told);
    // The setting and the program's path must stand side by side, so that the user can copy them
    // as one command.
    if (told)
        QVERIFY2(notice.contains(u"QT_QPA_PLATFORM=xcb /opt/clock/quorvane"_s), qPrintable(notice));
}

// Makes no GUI application, so the tests need no display of their own to run.
QTEST_GUILESS_MAIN(DisplayPlatformTest)
#include "displayplatformtest.moc"
