#include "regularfile.h"

#include "base/descriptor.h"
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

    // Looked at before it is opened: opening a device can have effects of its own (a watchdog arms, a
    // serial line raises its signals), and a FIFO or a terminal could wait or become the program's own.
    const QByteArray name = QFile::encodeName(path);
    const Descriptor place(::open(name.constData(), O_PATH | O_CLOEXEC));
    if (!place.isOpen()) {
        const int error = errno;
        return failWith(error == ENOENT || error == ENOTDIR ? RegularFileOpen::Missing
                                                            : RegularFileOpen::Failed,
                        errorString, QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat status = {};
    if (::fstat(place.get(), &status) != 0)
        return failWith(RegularFileOpen::Failed, errorString, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(status.st_mode))
        return failWith(RegularFileOpen::NotRegular, errorString,
                        S_ISDIR(status.st_mode) ? u"It is a folder, not a file."_s
                                                : u"It is not a plain file."_s);

    // The very file looked at, opened again for reading through its place, so that nothing put at the
    // path meanwhile is opened instead. O_NONBLOCK: a kernel's file that would wait for data (such as
    // /proc/kmsg) fails at once instead, and a file on a disk reads the same with it.
    const QByteArray reopened = "/proc/self/fd/" + QByteArray::number(place.get());
    const int fd = ::open(reopened.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return failWith(RegularFileOpen::Failed, errorString,
                        error == ENOENT
                            ? u"It is a plain file, but /proc, through which it is opened, is missing."_s
                            : QString::fromLocal8Bit(std::strerror(error)));
    }

    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failWith(RegularFileOpen::Failed, errorString, file.errorString());
    }
    return RegularFileOpen::Opened;
}
