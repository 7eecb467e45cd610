/*
 * Checks which platform name preferredPlatform() returns for a given set of environment variables.
 * Each data row lists NAME=value strings, from which the test builds an environment; an empty
 * answer means that no platform is preferred.
 */
#include "desktop/displayplatform.h"

#include <QProcessEnvironment>
#include <QTest>

using namespace Qt::StringLiterals;

class DisplayPlatformTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldPreferX11OnlyUnderWaylandWithAnXServer_data();
    void shouldPreferX11OnlyUnderWaylandWithAnXServer();
};

void DisplayPlatformTest::shouldPreferX11OnlyUnderWaylandWithAnXServer_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QByteArray>("platform");
    QTest::newRow("X11 session") << QStringList{u"DISPLAY=:0"_s} << QByteArray();
    QTest::newRow("Wayland with XWayland")
        << QStringList{u"DISPLAY=:0"_s, u"WAYLAND_DISPLAY=wayland-0"_s} << QByteArray("xcb");
    QTest::newRow("Wayland session type with XWayland")
        << QStringList{u"DISPLAY=:1"_s, u"XDG_SESSION_TYPE=wayland"_s} << QByteArray("xcb");
    QTest::newRow("Wayland without an X server")
        << QStringList{u"WAYLAND_DISPLAY=wayland-0"_s} << QByteArray();
    QTest::newRow("the user chose a platform")
        << QStringList{u"DISPLAY=:0"_s, u"WAYLAND_DISPLAY=wayland-0"_s, u"QT_QPA_PLATFORM=wayland"_s}
        << QByteArray();
    // DISPLAY is present but empty, so this counts as Wayland without an X server.
    QTest::newRow("empty variables count as unset")
        << QStringList{u"DISPLAY="_s, u"WAYLAND_DISPLAY=wayland-0"_s, u"QT_QPA_PLATFORM="_s} << QByteArray();
}

void DisplayPlatformTest::shouldPreferX11OnlyUnderWaylandWithAnXServer()
{
    QFETCH(QStringList, variables);
    QFETCH(QByteArray, platform);
    // It starts without variables, so the session that runs the test cannot change the result.
    QProcessEnvironment environment;
    // The split is at the first equals sign: "DISPLAY=" inserts DISPLAY with an empty value rather
    // than leaving it out.
    for (const QString &variable : std::as_const(variables))
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QCOMPARE(preferredPlatform(environment), platform);
}

QTEST_GUILESS_MAIN(DisplayPlatformTest)
#include "displayplatformtest.moc"
