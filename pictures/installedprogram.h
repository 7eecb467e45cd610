#pragma once

#include "base/descriptor.h"

#include <QByteArray>
#include <QString>

// A program of the install's, opened to be started from its descriptor, only where no one but root or the
// clock's user (the one it runs as) could have put it there: the prefix, each folder below it on the way and
// the program itself each belong to root or to that user, none may be written by its group or by others, none
// is a symbolic link, and the program is a plain file. Each step is opened (O_PATH) from the one before it,
// so what was checked is what starts, whatever is renamed meanwhile.
struct InstalledProgram
{
    // The program, open with O_PATH; else one of the two below says why not.
    Descriptor file;
    // The folder or file that could not be opened, with the system's reason ("…: No such file or
    // directory").
    QString openError;
    // The folder or file that others could have put there, and why ("… may be written by others than its
    // owner (mode 0777)").
    QString refusal;
};

// The program at underPrefix (a relative path such as "libexec/quorvane/quorvane-picture-decoder")
// under the install's prefix, an absolute path.
InstalledProgram openInstalledProgram(const QByteArray &prefix, const QByteArray &underPrefix);
