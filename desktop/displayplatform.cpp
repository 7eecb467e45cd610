/*
 * Picks xcb from the environment alone: a platform the user set wins, then an X display beside
 * signs of Wayland; otherwise the answer is empty.
 */
#include "displayplatform.h"

#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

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
