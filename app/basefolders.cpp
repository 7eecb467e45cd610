/*
 * Keeps relative XDG folder variables from reaching Qt's standard paths.
 */
#include "basefolders.h"

#include <QDir>
#include <QStandardPaths>

void ignoreRelativeBaseFolders()
{
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        if (QDir::isRelativePath(qEnvironmentVariable(variable)))
            qunsetenv(variable);
    }
}

QString runtimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Qt counts an empty path as relative, so without the first test an unset variable would
    // return "".
    if (!folder.isEmpty() && QDir::isRelativePath(folder))
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}
