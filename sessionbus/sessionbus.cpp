#include "sessionbus.h"

#include "base/logging.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

using namespace Qt::StringLiterals;

namespace {

// A value in a D-Bus address: the bytes that may stand as they are, the others as %XX.
QByteArray addressValue(const QString &path)
{
    return path.toUtf8().toPercentEncoding("/\\*", "~");
}

} // namespace

QByteArray sessionBusAddress(const QProcessEnvironment &environment)
{
    QByteArrayList kept;
    for (const QByteArray &entry : environment.value(u"DBUS_SESSION_BUS_ADDRESS"_s).toUtf8().split(';')) {
        if (!entry.trimmed().isEmpty() && !entry.trimmed().startsWith("autolaunch:"))
            kept += entry;
    }
    if (!kept.isEmpty())
        return kept.join(';');
    if (const QString runtime = environment.value(u"XDG_RUNTIME_DIR"_s); !runtime.isEmpty()) {
        const QFileInfo bus(QDir(runtime).filePath(u"bus"_s));
        if (bus.exists() && !bus.isFile() && !bus.isDir())
            return "unix:path=" + addressValue(bus.absoluteFilePath());
    }
    qCInfo(lcPlatform, "No session bus: the program starts none, and asks the system bus alone.");
    // No file can lie below a device.
    return "unix:path=/dev/null/no-session-bus";
}
