// Saving options.txt as whole processes do it: two instances at once, a process without /proc, root
// saving a user's file, a folder on a read-only file system, a file that cannot be replaced, and the
// system calls of one save as strace sees them.

#include "privileges.h"
#include "savedrecords.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace {

constexpr bool sanitized =
#ifdef QUORVANE_SANITIZED
    true;
#else
    false;
#endif

QStringList folderEntries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// How optionssaver is started: as it is, in a mount namespace whose /proc is an empty folder, in one
// where its folder is mounted read-only, in one where its options.txt is a mount point (with or without
// /proc), as the unprivileged user nobody, or under strace.
enum class Way
{
    Plain,
    WithoutProc,
    ReadOnlyMount,
    MountedOver,
    MountedOverWithoutProc,
    AsNobody,
    Traced
};

// The command that runs the command after it in a mount namespace of its own, once script (given the
// command as "$0" "$@") has mounted what it needs.
QStringList inMountNamespace(const QString &script)
{
    return {u"unshare"_s,
            u"--mount"_s,
            u"--propagation"_s,
            u"private"_s,
            u"sh"_s,
            u"-c"_s,
            script + u" && exec \"$0\" \"$@\""_s};
}

const QString emptyProc = u"mount -t tmpfs none /proc"_s;

QStringList withoutProc()
{
    return inMountNamespace(emptyProc);
}

// The first argument after the command is the folder that becomes read-only.
QStringList withReadOnlyFolder()
{
    return inMountNamespace(u"mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\""_s);
}

// The first argument after the command is the folder whose options.txt is bound onto itself: a rename over
// a mount point fails (EBUSY), while the file stays writable.
QStringList withOptionsFileMountedOver(bool proc)
{
    const QString bind = u"mount --bind \"$1/options.txt\" \"$1/options.txt\""_s;
    return inMountNamespace(proc ? bind : emptyProc + u" && "_s + bind);
}

void startSaver(QProcess &saver, Way way, const QString &folder, int run, int saves, const QString &log = {})
{
    const QStringList arguments{folder, QString::number(run), QString::number(saves)};
    const QString program = QStringLiteral(OPTIONSSAVER);
    const auto start = [&](const QStringList &command) {
        saver.start(command.first(), command.mid(1) + QStringList{program} + arguments);
    };
    switch (way) {
    case Way::Plain:
        saver.start(program, arguments);
        break;
    case Way::WithoutProc:
        start(withoutProc());
        break;
    case Way::ReadOnlyMount:
        start(withReadOnlyFolder());
        break;
    case Way::MountedOver:
    case Way::MountedOverWithoutProc:
        start(withOptionsFileMountedOver(way == Way::MountedOver));
        break;
    case Way::AsNobody:
        start(Privileges::runningAs(*Privileges::nobody()));
        break;
    case Way::Traced: {
        // LeakSanitizer stops the process with ptrace at its end, which a traced process cannot.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
        saver.setProcessEnvironment(environment);
        saver.start(u"strace"_s,
                    QStringList{u"-f"_s, u"-o"_s, log, u"-e"_s,
                                u"trace=openat,fchown,fchmod,write,fdatasync,rename,renameat2,fsync"_s,
                                program} +
                        arguments);
        break;
    }
    }
}

// Waits for a saver started with startSaver and says what went wrong, if anything.
QString finish(QProcess &saver)
{
    if (!saver.waitForFinished(60'000))
        return u"the saver did not finish: %1"_s.arg(saver.errorString());
    const QString errors = QString::fromLocal8Bit(saver.readAllStandardError());
    if (saver.exitStatus() != QProcess::NormalExit || saver.exitCode() != 0)
        return u"the saver ended with %1: %2"_s.arg(saver.exitCode()).arg(errors);
    return QString();
}

} // namespace

Q_DECLARE_METATYPE(Way)

class OptionsSaversTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldLetTwoInstancesSaveAtOnce_data();
    void shouldLetTwoInstancesSaveAtOnce();
    void shouldLeaveAFileThatItsUserCanStillSave_data();
    void shouldLeaveAFileThatItsUserCanStillSave();
    void shouldSayThatTheFolderIsOnAReadOnlyFileSystem_data();
    void shouldSayThatTheFolderIsOnAReadOnlyFileSystem();
    void shouldLeaveNoStagedFileWhereTheRenameFails_data();
    void shouldLeaveNoStagedFileWhereTheRenameFails();
    void shouldNarrowTheModeAndSyncTheFileBeforeTheRenameAndTheFolderAfter();
};

void OptionsSaversTest::shouldLetTwoInstancesSaveAtOnce_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<int>("saves");
    QTest::newRow("unnamed staging files") << Way::Plain << 4000;
    // Without /proc an unnamed file cannot be named: each save stages under its name from the start.
    QTest::newRow("no /proc, named staging files") << Way::WithoutProc << 1500;
}

void OptionsSaversTest::shouldLetTwoInstancesSaveAtOnce()
{
    QFETCH(Way, way);
    QFETCH(int, saves);
    if (way == Way::WithoutProc) {
        if (sanitized)
            QSKIP("the sanitizers' run-time needs /proc");
        SKIP_UNLESS_GRANTED(Privileges::commandRefusal(withoutProc() + QStringList{u"true"_s}));
    }

    QTemporaryDir dir;
    QProcess first;
    QProcess second;
    startSaver(first, way, dir.path(), 1, saves);
    startSaver(second, way, dir.path(), 2, saves);
    const QString firstProblem = finish(first);
    const QString secondProblem = finish(second);
    QVERIFY2(firstProblem.isEmpty(), qPrintable(firstProblem));
    QVERIFY2(secondProblem.isEmpty(), qPrintable(secondProblem));

    const QByteArray last = readBytes(dir.filePath(u"options.txt"_s));
    QVERIFY2(last == savedBytes(savedRecord(1, saves - 1)) || last == savedBytes(savedRecord(2, saves - 1)),
             last.constData());
    QCOMPARE(folderEntries(dir), QStringList{u"options.txt"_s});
}

void OptionsSaversTest::shouldLeaveAFileThatItsUserCanStillSave_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("root saves the user's file") << true;
    QTest::newRow("root saves first in the user's folder") << false;
}

// Run with sudo, the clock must not leave root's file in a user's folder: the user could never save it.
void OptionsSaversTest::shouldLeaveAFileThatItsUserCanStillSave()
{
    QFETCH(bool, existing);
    SKIP_UNLESS_GRANTED(Privileges::nobodyRefusal());
    const Privileges::Account user = *Privileges::nobody();

    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray file = QFile::encodeName(dir.filePath(u"options.txt"_s));
    QCOMPARE(::chown(folder.constData(), user.uid, user.gid), 0);
    QCOMPARE(::chmod(folder.constData(), 0755), 0);
    if (existing) {
        writeBytes(dir.filePath(u"options.txt"_s), "1=1\r\n2=2\r\n3=\r\n");
        QCOMPARE(::chown(file.constData(), user.uid, user.gid), 0);
        QCOMPARE(::chmod(file.constData(), 0640), 0);
    }

    QString error;
    QVERIFY2(WriteOptionsFile(dir.path(), savedRecord(0, 0), &error), qPrintable(error));
    struct stat status = {};
    QCOMPARE(::stat(file.constData(), &status), 0);
    QCOMPARE(status.st_uid, user.uid);
    QCOMPARE(status.st_gid, user.gid);
    if (existing)
        QCOMPARE(status.st_mode & 07777, mode_t(0640));

    QProcess saver;
    startSaver(saver, Way::AsNobody, dir.path(), 1, 1);
    const QString problem = finish(saver);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(readBytes(dir.filePath(u"options.txt"_s)), savedBytes(savedRecord(1, 0)));
}

void OptionsSaversTest::shouldSayThatTheFolderIsOnAReadOnlyFileSystem_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("options.txt there, writable by its mode") << true;
    QTest::newRow("no options.txt yet") << false;
}

// Mounted read-only, a folder and a file with every write permission still cannot be saved to: the
// message names the file system, not the file's mode.
void OptionsSaversTest::shouldSayThatTheFolderIsOnAReadOnlyFileSystem()
{
    QFETCH(bool, existing);
    QTemporaryDir dir;
    SKIP_UNLESS_GRANTED(
        Privileges::commandRefusal(withReadOnlyFolder() + QStringList{u"true"_s, dir.path()}));
    if (existing) {
        writeBytes(dir.filePath(u"options.txt"_s), "1=1\r\n2=2\r\n3=\r\n");
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath(u"options.txt"_s)).constData(), 0666), 0);
    }

    QProcess saver;
    startSaver(saver, Way::ReadOnlyMount, dir.path(), 1, 1);
    QVERIFY(saver.waitForFinished(60'000));
    QCOMPARE(saver.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(saver.readAllStandardError()),
             u"save 0 failed: The folder's file system is read-only.\n"_s);
    QCOMPARE(readBytes(dir.filePath(u"options.txt"_s)),
             existing ? QByteArray("1=1\r\n2=2\r\n3=\r\n") : QByteArray());
}

void OptionsSaversTest::shouldLeaveNoStagedFileWhereTheRenameFails_data()
{
    QTest::addColumn<Way>("way");
    QTest::newRow("unnamed staging file") << Way::MountedOver;
    QTest::newRow("no /proc, named staging file") << Way::MountedOverWithoutProc;
}

// A save that is the last one, or the only one, must not leave its staged file for a next save to remove.
void OptionsSaversTest::shouldLeaveNoStagedFileWhereTheRenameFails()
{
    QFETCH(Way, way);
    if (way == Way::MountedOverWithoutProc && sanitized)
        QSKIP("the sanitizers' run-time needs /proc");
    QTemporaryDir dir;
    writeBytes(dir.filePath(u"options.txt"_s), "1=1\r\n2=2\r\n3=\r\n");
    SKIP_UNLESS_GRANTED(Privileges::commandRefusal(withOptionsFileMountedOver(way == Way::MountedOver) +
                                                   QStringList{u"true"_s, dir.path()}));

    QProcess saver;
    startSaver(saver, way, dir.path(), 1, 1);
    QVERIFY(saver.waitForFinished(60'000));
    QCOMPARE(QString::fromLocal8Bit(saver.readAllStandardError()),
             u"save 0 failed: The file could not be replaced: Device or resource busy.\n"_s);
    QCOMPARE(saver.exitCode(), 1);
    QCOMPARE(readBytes(dir.filePath(u"options.txt"_s)), QByteArray("1=1\r\n2=2\r\n3=\r\n"));
    QCOMPARE(folderEntries(dir), QStringList{u"options.txt"_s});
}

// A power cut must find the new file whole once the save is reported, so the file's bytes are synced
// before the rename and the folder after it; and no byte stands in a file that more can read than could
// read the old one.
void OptionsSaversTest::shouldNarrowTheModeAndSyncTheFileBeforeTheRenameAndTheFolderAfter()
{
    if (QStandardPaths::findExecutable(u"strace"_s).isEmpty())
        QSKIP("strace is not installed");
    QTemporaryDir dir;
    writeBytes(dir.filePath(u"options.txt"_s), "1=1\r\n2=2\r\n3=\r\n");
    QCOMPARE(::chmod(QFile::encodeName(dir.filePath(u"options.txt"_s)).constData(), 0600), 0);
    QTemporaryDir logs;
    const QString log = logs.filePath(u"strace"_s);

    QProcess saver;
    saver.setChildProcessModifier([] { ::umask(0); });
    startSaver(saver, Way::Traced, dir.path(), 1, 1, log);
    const QString problem = finish(saver);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(readBytes(dir.filePath(u"options.txt"_s)), savedBytes(savedRecord(1, 0)));

    const QString quotedFolder = QRegularExpression::escape(u'"' + dir.path());
    const QRegularExpression creation(u"openat\\(AT_FDCWD, "_s + quotedFolder +
                                      u"(/options.txt.saving-[0-9a-f]{8})?\", [^)]*(O_TMPFILE|O_CREAT)[^)]*, "
                                      "(0[0-7]+)\\) = (\\d+)"_s);
    const QRegularExpression folderOpening(u"openat\\(AT_FDCWD, "_s + quotedFolder +
                                           u"\", [^)]*O_DIRECTORY[^)]*\\) = (\\d+)"_s);
    const QStringList calls = QString::fromLocal8Bit(readBytes(log)).split(u'\n');
    QString staged;
    bool narrowed = false;
    bool written = false;
    bool bytesSynced = false;
    bool renamed = false;
    QString folderHandle;
    bool synced = false;
    for (const QString &line : calls) {
        // strace pads each call to a column before its result.
        const QString call = line.simplified();
        if (const auto match = creation.match(call); match.hasMatch() && staged.isEmpty()) {
            QCOMPARE(match.captured(3), u"0600"_s);
            staged = match.captured(4);
        } else if (!staged.isEmpty() && call.contains(u"fchmod("_s + staged + u", 0600) = 0"_s)) {
            narrowed = true;
        } else if (!staged.isEmpty() && call.contains(u"write("_s + staged + u", \"1="_s)) {
            QVERIFY2(narrowed, "the bytes were written before the mode was set");
            written = true;
        } else if (written && !renamed &&
                   (call.contains(u"fdatasync("_s + staged + u") = 0"_s) ||
                    call.contains(u"fsync("_s + staged + u") = 0"_s))) {
            bytesSynced = true;
        } else if (call.contains(u"rename"_s) && call.contains(u".saving-"_s) && call.endsWith(u" = 0"_s)) {
            QVERIFY2(bytesSynced, "the staging file was renamed before its bytes were synced");
            renamed = true;
        } else if (const auto opened = folderOpening.match(call); renamed && opened.hasMatch()) {
            folderHandle = opened.captured(1);
        } else if (!folderHandle.isEmpty() && call.contains(u"fsync("_s + folderHandle + u") = 0"_s)) {
            synced = true;
        }
    }
    QVERIFY2(!staged.isEmpty(), "no staging file was created");
    QVERIFY2(narrowed, "the staging file never got the old mode");
    QVERIFY2(renamed, "the staging file was never renamed");
    QVERIFY2(synced, "the folder was not synced after the rename");
}

QTEST_GUILESS_MAIN(OptionsSaversTest)
#include "optionssaverstest.moc"
