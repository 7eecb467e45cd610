#pragma once

#include <QByteArray>

class QProcessEnvironment;

// The Qt platform the clock asks for. A Wayland compositor does not let a program place its own window,
// so where an X server is at hand too (XWayland) and the user has not chosen a platform, the clock runs
// on X11. Empty when Qt's own choice stands.
QByteArray preferredPlatform(const QProcessEnvironment &environment);
