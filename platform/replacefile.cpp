/*
 * Replaces a file's content in one step, so that a reader of the path finds either the old bytes
 * or the new ones. The bytes go to a new file in the target's own folder, since a rename cannot
 * cross file systems, and are flushed, given a name if they have none, and closed before the
 * rename puts them in place. A failure on the way leaves the target as it was.
 */
#include "replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

bool fail(QString *errorString, const QString &reason)
{
    if (errorString)
        *errorString = reason;
    return false;
}

// Owns a file descriptor and closes it when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    // Gives up the descriptor before closing it, so the destructor does not close the number
    // again, even when this close fails.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A signal that interrupts the write before any byte is taken is no failure; the same part
        // is tried again.
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

QString stagingPrefix(const QFileInfo &target)
{
    return target.fileName() + u".saving-"_s;
}

void removeStagedLeftovers(const QFileInfo &target)
{
    QDir folder = target.dir();
    const QStringList leftovers =
        folder.entryList({stagingPrefix(target) + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : leftovers)
        folder.remove(name);
}

// An unnamed file in the folder; where the file system has none, a new file of the staged name.
int createFile(const QByteArray &folder, const QByteArray &stagedName, bool &named)
{
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    named = false;
    // Only these errors lead to the named file; with any other, the caller gets -1 and errno still
    // tells why.
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    named = true;
    return ::open(stagedName.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
}

} // namespace

bool replaceFile(const QString &path, const QByteArray &bytes, QString *errorString)
{
    QFileInfo target(path);
    // The rename would replace a link itself, so the file it leads to becomes the target. A link
    // that leads nowhere has an empty canonical path and is replaced.
    if (target.isSymLink() && !target.canonicalFilePath().isEmpty())
        target = QFileInfo(target.canonicalFilePath());
    if (target.isDir())
        return fail(errorString, u"A folder of that name is in the way."_s);

    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    struct stat existing = {};
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    // The rename needs write permission on the folder only, so it would replace a read-only file
    // without this check.
    if (exists && ::access(targetName.constData(), W_OK) != 0)
        return fail(errorString, u"The file is read-only."_s);

    removeStagedLeftovers(target);
    // Eight hex digits, zero-padded: for clock.ini and the number 0x1a2b, the name is
    // clock.ini.saving-00001a2b.
    const QByteArray stagedName =
        QFile::encodeName(target.absolutePath() + u'/' + stagingPrefix(target) +
                          u"%1"_s.arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
    bool named = false;
    Descriptor file(createFile(QFile::encodeName(target.absolutePath()), stagedName, named));
    if (file.get() < 0)
        return fail(errorString, u"No new file can be made in the folder: %1."_s.arg(qt_error_string(errno)));

    const auto failAt = [&](const QString &step) {
        // Taken first, because unlink may change errno.
        const QString reason = qt_error_string(errno);
        if (named)
            ::unlink(stagedName.constData());
        return fail(errorString, u"%1: %2."_s.arg(step, reason));
    };
    // The flush comes before the rename, so that a crash cannot leave the target's name on a file
    // whose data never reached the disk.
    if (!writeAll(file.get(), bytes) || (exists && ::fchmod(file.get(), existing.st_mode & 07777) != 0) ||
        ::fdatasync(file.get()) != 0)
        return failAt(u"The file could not be written"_s);
    if (!named) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, stagedName.constData(), AT_SYMLINK_FOLLOW) != 0)
            return failAt(u"The file could not be named"_s);
        named = true;
    }
    if (!file.close())
        return failAt(u"The file could not be written"_s);
    if (::rename(stagedName.constData(), targetName.constData()) != 0)
        return failAt(u"The file could not be replaced"_s);
    return true;
}
