#include "optionslocation.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

QString OptionsFolder(const QString &programFolder, const QString &configFolder)
{
    const QString usersOwn = QDir(configFolder).filePath(u"Quorvane"_s);
    if constexpr (!QUORVANE_OPTIONS_BESIDE_PROGRAM)
        return usersOwn;
    const QByteArray folder = QFile::encodeName(programFolder);
    // A folder that someone else owns or may write (a shared or sticky one, /tmp say) is not the user's
    // place for settings: another could swap the file, and root would write beside /usr/bin/quorvane.
    struct stat status;
    if (::stat(folder.constData(), &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return usersOwn;
    // Saving makes a new file in the folder and renames it, which takes writing and searching it; asked
    // with the effective user, as the save will run.
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return usersOwn;
    return programFolder;
}

QString PictureFile(const QString &optionsFolder, const QString &path)
{
    return path.isEmpty() ? path : QDir(optionsFolder).filePath(path);
}
