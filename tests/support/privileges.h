#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>

// What a test needs that a machine may not grant (a namespace, a capability, another user, /proc),
// tried for real before the test relies on it. Each probe returns an empty text when it is granted,
// else why not, in the words of what refused it; SKIP_UNLESS_GRANTED skips the test with that text.
namespace Privileges {

// Runs the command; empty when it ends with status 0.
inline QString commandRefusal(const QStringList &command)
{
    const QString shown = u'`' + command.join(u' ') + u'`';
    QProcess probe;
    probe.start(command.first(), command.mid(1));
    if (!probe.waitForFinished(30'000)) {
        const QString error = probe.errorString();
        probe.kill();
        probe.waitForFinished();
        return shown + QStringLiteral(" did not run: ") + error;
    }
    if (probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
        return QString();
    const QString said = QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return shown + QStringLiteral(" failed: ") +
           (said.isEmpty() ? QStringLiteral("status %1").arg(probe.exitCode()) : said);
}

// The unprivileged user that tests run as where they run as root, in the group that the system gives it.
struct Account
{
    uid_t uid;
    gid_t gid;
};

inline std::optional<Account> nobody()
{
    const passwd *const user = ::getpwnam("nobody");
    if (!user)
        return std::nullopt;
    return Account{user->pw_uid, user->pw_gid};
}

// The command that runs what follows it as the user.
inline QStringList runningAs(const Account &user)
{
    return {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(user.uid),
            QStringLiteral("--regid=%1").arg(user.gid), QStringLiteral("--clear-groups"),
            QStringLiteral("--")};
}

// Empty when this process can give the user nobody a folder and run a program as that user.
inline QString nobodyRefusal()
{
    const std::optional<Account> user = nobody();
    if (!user)
        return QStringLiteral("there is no user nobody");
    QTemporaryDir dir;
    if (::chown(QFile::encodeName(dir.path()).constData(), user->uid, user->gid) != 0)
        return QStringLiteral("chown to nobody (%1:%2) failed: %3")
            .arg(user->uid)
            .arg(user->gid)
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    return commandRefusal(runningAs(*user) + QStringList{QStringLiteral("true")});
}

// Empty when a file's mode keeps this process from opening it with flags (O_RDONLY or O_WRONLY), as it
// keeps every user but root or one with CAP_DAC_OVERRIDE or CAP_DAC_READ_SEARCH.
inline QString permissionsRefusal(int flags)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("mode-000")));
    const int made = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
    if (made < 0)
        return QStringLiteral("no file could be made to try permissions on: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(made);
    const int opened = ::open(path.constData(), flags | O_CLOEXEC);
    if (opened < 0)
        return QString();
    ::close(opened);
    return QStringLiteral(
               "this process opens a file of mode 000 for %1, so no permission stops it (root, or a "
               "capability that overrides file permissions)")
        .arg(flags == O_RDONLY ? QStringLiteral("reading") : QStringLiteral("writing"));
}

// Empty when the file opens for reading, as a file of /proc does only where /proc is mounted.
inline QString openRefusal(const char *path)
{
    const int opened = ::open(path, O_RDONLY | O_CLOEXEC);
    if (opened < 0)
        return QStringLiteral("%1 cannot be opened: %2")
            .arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
    ::close(opened);
    return QString();
}

} // namespace Privileges

#define SKIP_UNLESS_GRANTED(probe)                                                                           \
    do {                                                                                                     \
        const QString refusal = (probe);                                                                     \
        if (!refusal.isEmpty())                                                                              \
            QSKIP(qPrintable(refusal));                                                                      \
    } while (false)
