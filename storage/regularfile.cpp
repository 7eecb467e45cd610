#include "regularfile.h"

#include "base/failure.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

RegularFileOpen openRegularFile(const QString &path, QFile &file, QString *errorString)
{
    if (path.isEmpty())
        return failWith(RegularFileOpen::Missing, errorString, u"No file name was given."_s);

    // O_NONBLOCK keeps open() from waiting for a FIFO's writer or a device; O_NOCTTY keeps a terminal from
    // becoming the program's own.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // A socket cannot be opened at all (ENXIO); it is there, but no file.
        const RegularFileOpen result = error == ENOENT || error == ENOTDIR ? RegularFileOpen::Missing
                                       : error == ENXIO                    ? RegularFileOpen::NotRegular
                                                                           : RegularFileOpen::Failed;
        return failWith(result, errorString,
                        result == RegularFileOpen::NotRegular ? u"It is not a plain file."_s
                                                              : QString::fromLocal8Bit(std::strerror(error)));
    }

    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return failWith(RegularFileOpen::Failed, errorString, QString::fromLocal8Bit(std::strerror(error)));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return failWith(RegularFileOpen::NotRegular, errorString,
                        S_ISDIR(status.st_mode) ? u"It is a folder, not a file."_s
                                                : u"It is not a plain file."_s);
    }
    // The flag stays: a file on a disk reads the same with it, and one of the kernel's that would wait for
    // data (such as /proc/kmsg) then fails at once instead.

    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failWith(RegularFileOpen::Failed, errorString, file.errorString());
    }
    return RegularFileOpen::Opened;
}
