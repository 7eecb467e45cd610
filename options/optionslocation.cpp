#include "optionslocation.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString OptionsFolder(const QString &programFolder, const QString &configFolder)
{
    // Saving makes a new file in the folder and renames it, which takes writing and searching it; asked
    // with the effective user, as the save will run.
    if (::faccessat(AT_FDCWD, QFile::encodeName(programFolder).constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return programFolder;
    return QDir(configFolder).filePath(u"Quorvane"_s);
}

QString PictureFile(const QString &optionsFolder, const QString &path)
{
    return path.isEmpty() ? path : QDir(optionsFolder).filePath(path);
}
