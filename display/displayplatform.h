#pragma once

#include <QByteArray>
#include <QString>

class QProcessEnvironment;

// The Qt platform the clock asks for. A Wayland compositor does not let a program place its own window,
// so where an X server is at hand too (XWayland) and the user has not chosen a platform, the clock runs
// on X11. Empty when Qt's own choice stands.
QByteArray preferredPlatform(const QProcessEnvironment &environment);

// Why there is no display to show the clock on, in one line; empty when there is one: whether an X server
// answers at DISPLAY, or a Wayland compositor at WAYLAND_DISPLAY, for each platform that Qt would try
// (platform, else the environment's choice). A platform that needs neither, such as offscreen, always has
// its display. Asked once Qt has failed to start (NoDisplayReport), it tells the user why.
QString missingDisplay(const QProcessEnvironment &environment, const QByteArray &platform);

// What to tell the user once on a platform that does not let a program place its window, with the
// command that starts program on X11 instead; empty where the clock can place itself.
QString placementNotice(const QString &platformName, const QString &program);
