/*
 * Walks from the prefix down to the program, one path component at a time, holding an O_PATH
 * descriptor for the current one. Each is opened, read with fstat and judged by untrusted() before
 * the next is opened relative to it; the first failure ends the walk with openError or refusal
 * set, and success moves the last descriptor into file.
 */
#include "installedprogram.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Why what was opened at path is not a folder (or, the last step, a program) that only root or this user
// could have put there; empty where it is.
QString untrusted(const QByteArray &path, const struct stat &status, bool folder)
{
    const QString shown = QFile::decodeName(path);
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so links are caught here.
    if (S_ISLNK(status.st_mode))
        return u"%1 is a symbolic link"_s.arg(shown);
    if (folder && !S_ISDIR(status.st_mode))
        return u"%1 is not a folder"_s.arg(shown);
    if (!folder && !S_ISREG(status.st_mode))
        return u"%1 is not a plain file"_s.arg(shown);
    const uid_t user = ::geteuid();
    if (status.st_uid != 0 && status.st_uid != user)
        return u"%1 belongs to user %2, not to root or to the clock's user (%3)"_s.arg(shown)
            .arg(status.st_uid)
            .arg(user);
    // Mode 0775 is refused for its group bit; 0755 passes.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return u"%1 may be written by others than its owner (mode %2)"_s.arg(shown).arg(
            uint(status.st_mode & 07777), 4, 8, QChar(u'0'));
    return QString();
}

} // namespace

InstalledProgram openInstalledProgram(const QByteArray &prefix, const QByteArray &underPrefix)
{
    const QList<QByteArray> steps = underPrefix.split('/');
    InstalledProgram program;
    QByteArray path = prefix;
    Descriptor opened(::open(prefix.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // Round 0 checks the prefix, so three components take four rounds, with the program at step 3.
    for (qsizetype step = 0;; ++step) {
        struct stat status;
        if (!opened.isOpen() || ::fstat(opened.get(), &status) != 0) {
            program.openError =
                u"%1: %2"_s.arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
            return program;
        }
        const bool last = step == steps.size();
        program.refusal = untrusted(path, status, !last);
        if (!program.refusal.isEmpty())
            return program;
        if (last) {
            program.file = std::move(opened);
            return program;
        }
        // A prefix of "/" already ends in one.
        if (!path.endsWith('/'))
            path += '/';
        path += steps[step];
        opened = Descriptor(::openat(opened.get(), steps[step].constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
}
