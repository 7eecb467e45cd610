#include "replacefile.h"

#include "base/descriptor.h"
#include "base/failure.h"
#include "base/logging.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString systemReason()
{
    return qt_error_string(errno);
}

// Named as such, since the folder's and the file's modes may well allow the write.
QString readOnlyFileSystem()
{
    return u"The folder's file system is read-only."_s;
}

QString creationFailure()
{
    if (errno == EROFS)
        return readOnlyFileSystem();
    return u"No new file can be made in the folder: %1."_s.arg(systemReason());
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// The file at the end of the way from a path through links, and what is there now.
struct Target
{
    QByteArray path;
    std::optional<struct stat> status;
};

// As many links in a row as the system itself follows before it calls the way a circle.
constexpr int mostLinks = 40;

bool follow(const QByteArray &path, Target &target, QString *errorString)
{
    QByteArray current = path;
    for (int links = 0; links <= mostLinks; ++links) {
        struct stat status = {};
        if (::lstat(current.constData(), &status) != 0) {
            if (errno != ENOENT)
                return fail(errorString, u"The file cannot be reached: %1."_s.arg(systemReason()));
            target = {current, std::nullopt};
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            target = {current, status};
            return true;
        }
        QByteArray destination(PATH_MAX, Qt::Uninitialized);
        const ssize_t length =
            ::readlink(current.constData(), destination.data(), size_t(destination.size()));
        if (length < 0)
            return fail(errorString, u"The link cannot be read: %1."_s.arg(systemReason()));
        destination.truncate(length);
        current = destination.startsWith('/') ? destination : folderOf(current) + '/' + destination;
    }
    return fail(errorString, u"The links at that path lead round in a circle."_s);
}

constexpr char stagingMark[] = ".saving-";
constexpr qsizetype stagingDigits = 8;

QByteArray stagedName(const QByteArray &target)
{
    return target + stagingMark +
           QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(stagingDigits, '0');
}

bool isStagedName(QByteArrayView name, QByteArrayView prefix)
{
    if (name.size() != prefix.size() + stagingDigits || !name.startsWith(prefix))
        return false;
    const QByteArrayView digits = name.sliced(prefix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the staged file at path if it is a plain file that no save holds any more: its process died.
// The lock is taken before the name is checked again, so a save that ends meanwhile (its name renamed
// away) or begins meanwhile (its file still being locked) keeps its file.
void removeIfAbandoned(const QByteArray &path)
{
    struct stat named = {};
    if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode))
        return;
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    Descriptor file(::open(path.constData(), O_RDONLY | flags));
    if (!file.isOpen())
        file = Descriptor(::open(path.constData(), O_WRONLY | flags));
    struct stat locked = {};
    struct stat now = {};
    if (!file.isOpen() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(file.get(), &locked) != 0 ||
        !sameFile(locked, named) || locked.st_nlink == 0 || ::lstat(path.constData(), &now) != 0 ||
        !sameFile(now, locked))
        return;
    ::unlink(path.constData());
}

void removeLeftovers(const QByteArray &target)
{
    const QByteArray folder = folderOf(target);
    const QByteArray prefix = target.mid(target.lastIndexOf('/') + 1) + stagingMark;
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(folder.constData()), &::closedir);
    if (!listing)
        return;
    while (const dirent *entry = ::readdir(listing.get())) {
        const QByteArrayView name(entry->d_name, qsizetype(std::strlen(entry->d_name)));
        if (isStagedName(name, prefix))
            removeIfAbandoned(folder + '/' + name.toByteArray());
    }
}

// What the new file gets before its first byte: the old file's owner, group and mode, or for a first
// file its folder's owner and group and the usual mode.
struct Attributes
{
    uid_t owner;
    gid_t group;
    std::optional<mode_t> mode;
};

mode_t creationMode(const Attributes &attributes)
{
    return attributes.mode ? *attributes.mode & 0777 : 0666;
}

// Root may hand the file to its owner and group. Anyone else may at most keep the group, when it is one
// of their own; where the system allows neither, the file stays this process's, as any new file would.
void adopt(int fd, const Attributes &attributes)
{
    if (::fchown(fd, attributes.owner, attributes.group) == 0)
        return;
    const int ownerError = errno;
    if (::fchown(fd, uid_t(-1), attributes.group) == 0)
        qCInfo(lcPlatform, "The saved file keeps its group but not its owner (%s).", strerror(ownerError));
    else
        qCInfo(lcPlatform, "The saved file belongs to this process: its owner and group cannot be kept (%s).",
               strerror(ownerError));
}

// The mode is set again after the owner, since a change of owner clears the set-user and set-group bits.
bool fill(int fd, const Attributes &attributes, const QByteArray &bytes)
{
    adopt(fd, attributes);
    return (!attributes.mode || ::fchmod(fd, *attributes.mode) == 0) &&
           writeAll(fd, bytes.constData(), bytes.size()) && ::fdatasync(fd) == 0;
}

// A staging file of this save, locked from its creation until it goes, with its name once it has one.
struct Staged
{
    Descriptor file;
    QByteArray name;
};

constexpr int nameAttempts = 8;

// A new file under a staged name from the start. A name that another process is removing as abandoned
// at this moment is given up for the next one.
bool createNamed(const QByteArray &target, const Attributes &attributes, Staged &staged)
{
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        QByteArray name = stagedName(target);
        Descriptor file(::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                               creationMode(attributes)));
        if (!file.isOpen() && errno == EEXIST)
            continue;
        if (!file.isOpen())
            return false;
        struct stat status = {};
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(file.get(), &status) == 0 &&
            status.st_nlink > 0) {
            staged = {std::move(file), std::move(name)};
            return true;
        }
    }
    errno = EEXIST;
    return false;
}

enum class Unnamed
{
    Named,
    // The file system has no unnamed files, or they cannot be named here.
    Unavailable,
    NotCreated,
    NotWritten
};

// An unnamed file, filled and synced, then linked under a staged name through the list of the
// process's open files.
Unnamed createUnnamed(const QByteArray &target, const Attributes &attributes, const QByteArray &bytes,
                      const QByteArray &openFilesFolder, Staged &staged)
{
    Descriptor file(
        ::open(folderOf(target).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, creationMode(attributes)));
    if (!file.isOpen()) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return Unnamed::NotCreated;
        qCInfo(lcPlatform, "No unnamed files here (O_TMPFILE: %s): the save stages a named file.",
               strerror(errno));
        return Unnamed::Unavailable;
    }
    if (::flock(file.get(), LOCK_EX) != 0 || !fill(file.get(), attributes, bytes))
        return Unnamed::NotWritten;
    const QByteArray self = openFilesFolder + '/' + QByteArray::number(file.get());
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        QByteArray name = stagedName(target);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            staged = {std::move(file), std::move(name)};
            return Unnamed::Named;
        }
        if (errno != EEXIST) {
            qCInfo(lcPlatform,
                   "An unnamed file cannot be named through %s (%s): the save stages a named file.",
                   self.constData(), strerror(errno));
            return Unnamed::Unavailable;
        }
    }
    return Unnamed::NotCreated;
}

// The rename reaches the disk only with the folder. A folder that this process may not read cannot be
// synced, and a file system that does not sync folders says EINVAL: the rename is then as safe as it gets.
bool syncFolder(const QByteArray &folder)
{
    const Descriptor handle(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.isOpen()) {
        if (errno != EACCES)
            return false;
        qCInfo(lcPlatform, "The folder cannot be read, so the save cannot sync it (%s).", strerror(errno));
        return true;
    }
    if (::fsync(handle.get()) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    qCInfo(lcPlatform, "This file system does not sync folders: the save is as safe as it gets.");
    return true;
}

} // namespace

bool replaceFile(const QString &path, const QByteArray &bytes, QString *errorString,
                 const QString &openFilesFolder)
{
    Target target;
    if (!follow(QFile::encodeName(QFileInfo(path).absoluteFilePath()), target, errorString))
        return false;
    if (target.status && S_ISDIR(target.status->st_mode))
        return fail(errorString, u"A folder of that name is in the way."_s);
    if (target.status && !S_ISREG(target.status->st_mode))
        return fail(errorString, u"Something that is not a plain file is in the way."_s);
    if (target.status && ::access(target.path.constData(), W_OK) != 0)
        return fail(errorString, errno == EROFS ? readOnlyFileSystem() : u"The file is read-only."_s);

    const QByteArray folder = folderOf(target.path);
    Attributes attributes{};
    if (target.status) {
        attributes = {target.status->st_uid, target.status->st_gid, target.status->st_mode & 07777};
    } else {
        struct stat status = {};
        if (::stat(folder.constData(), &status) != 0)
            return fail(errorString, creationFailure());
        attributes = {status.st_uid, status.st_gid, std::nullopt};
    }

    removeLeftovers(target.path);
    Staged staged;
    const Unnamed unnamed =
        createUnnamed(target.path, attributes, bytes, QFile::encodeName(openFilesFolder), staged);
    if (unnamed == Unnamed::NotCreated)
        return fail(errorString, creationFailure());
    if (unnamed == Unnamed::NotWritten)
        return fail(errorString, u"The file could not be written: %1."_s.arg(systemReason()));
    if (unnamed == Unnamed::Unavailable) {
        if (!createNamed(target.path, attributes, staged))
            return fail(errorString, creationFailure());
        if (!fill(staged.file.get(), attributes, bytes)) {
            const QString reason = systemReason();
            ::unlink(staged.name.constData());
            return fail(errorString, u"The file could not be written: %1."_s.arg(reason));
        }
    }
    if (::rename(staged.name.constData(), target.path.constData()) != 0) {
        const QString reason = systemReason();
        ::unlink(staged.name.constData());
        return fail(errorString, u"The file could not be replaced: %1."_s.arg(reason));
    }
    if (!syncFolder(folder))
        return fail(errorString,
                    u"The new file is in place, but its folder could not be synced to disk: %1."_s.arg(
                        systemReason()));
    return true;
}
