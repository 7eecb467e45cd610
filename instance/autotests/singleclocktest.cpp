/*
 * Starts real processes of singleclockprobe and judges them from outside, by the lines they print,
 * their exit status and their error output. The cases make temporary folders of their own for
 * options and runtime, so no lock is shared between them. Start wraps such a process, and
 * isRunningClock() tells a start that became the clock from one that handed over. A case usually
 * waits for "running" from one start before it makes the next, as the probe prints that line after
 * it has taken the lock and listens. The later start then has to end with a status, or run as a
 * clock itself.
 */
#include "instance/singleclock.h"

#include "privileges.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One start of the clock from a program folder, as a process of its own; stopped with the test.
class Start
{
public:
    // Returns without waiting for the process to come up: a probe that could not be started shows
    // later as an empty nextLine(). With no workingFolder it runs in the test's own current
    // folder.
    Start(const QString &programFolder, const QString &runtimeFolder, int patienceMs = 10000,
          const QString &workingFolder = QString())
    {
        m_process.setWorkingDirectory(workingFolder);
        m_process.start(QStringLiteral(SINGLECLOCKPROBE),
                        {programFolder, runtimeFolder, QString::number(patienceMs)});
    }
    ~Start()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGCONT);
            // Killed rather than asked to end, so the probe's lock and socket stay behind. The
            // cases declare their temporary folders before their starts, so the folders are
            // removed after the processes are gone.
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    Start(const Start &) = delete;
    Start &operator=(const Start &) = delete;

    // The next line that the start printed, or empty once it ended without one.
    QByteArray nextLine()
    {
        // Waits up to 10 seconds anew in each round, and stops at a whole line, at the end of the
        // process or at silence. Lines that were printed before the process ended can still be
        // read afterwards.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        return m_process.readLine().trimmed();
    }
    // The status it ended with, or -1 while it runs on.
    int endStatus()
    {
        // Longer than the default patience of 10 seconds, so a start that gives up by itself still
        // ends in time to give its status 1.
        if (m_process.state() != QProcess::NotRunning)
            m_process.waitForFinished(15000);
        // A start that was killed by a signal has no status of its own and gives -1 too.
        if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    void crash()
    {
        // The probe cannot catch this signal, so ~SingleClock does not run and the lock and the
        // socket stay. The wait makes sure that the process is gone before the next start looks
        // whether the lock's holder still lives.
        m_process.kill();
        m_process.waitForFinished();
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    qint64 pid() const { return m_process.processId(); }
    // Takes what has arrived so far, so it is called after nextLine() or endStatus() has waited
    // for the process.
    QByteArray errorOutput() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
};

// Uses up the line it reads, so a later nextLine() on the same start waits for an "again".
bool isRunningClock(Start &start)
{
    return start.nextLine() == "running";
}

} // namespace

class SingleClockTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldRunTheFirstClockOfAFolder_data();
    void shouldRunTheFirstClockOfAFolder();
    void shouldHandOverToTheClockOfTheSameFolder_data();
    void shouldHandOverToTheClockOfTheSameFolder();
    void shouldRunItsOwnClockInAnotherFolder();
    void shouldRunOneClockOfManyStartedAtOnce();
    void shouldSayWhenTheRunningClockDoesNotAnswer_data();
    void shouldSayWhenTheRunningClockDoesNotAnswer();
    void shouldNeverHandOverWhereOthersCouldHaveMadeTheLock_data();
    void shouldNeverHandOverWhereOthersCouldHaveMadeTheLock();
};

void SingleClockTest::shouldRunTheFirstClockOfAFolder_data()
{
    QTest::addColumn<QString>("before");
    // Whether a second start finds the first: false where no lock is taken, so that both run.
    QTest::addColumn<bool>("guarded");
    QTest::newRow("no clock before") << u"nothing"_s << true;
    QTest::newRow("a clock that crashed, leaving its lock and socket") << u"crash"_s << true;
    QTest::newRow("a clock that crashed, whose lock was cleared since") << u"crash, lock gone"_s << true;
    QTest::newRow("no runtime folder: the clock runs unguarded") << u"no runtime folder"_s << false;
}

void SingleClockTest::shouldRunTheFirstClockOfAFolder()
{
    QFETCH(QString, before);
    QFETCH(bool, guarded);
    const QTemporaryDir folder;
    const QTemporaryDir runtimeRoot;
    // filePath() only builds the name: the folder "missing" is never made, and the clock finds
    // nothing there to use.
    const QString runtime =
        before == u"no runtime folder"_s ? runtimeRoot.filePath(u"missing"_s) : runtimeRoot.path();
    if (before.startsWith(u"crash"_s)) {
        Start crashed(folder.path(), runtime);
        QVERIFY(isRunningClock(crashed));
        crashed.crash();
        // QDir lists a socket under System and not under Files, so both filters are needed to see
        // the pair.
        const QStringList left = QDir(runtime).entryList(QDir::System | QDir::Files);
        QCOMPARE(left.filter(u".lock"_s).size(), 1);
        QCOMPARE(left.filter(u".socket"_s).size(), 1);
        // The socket then stays without its lock. The next start must clear it before it binds, as
        // a bind to a path that exists fails.
        if (before.endsWith(u"lock gone"_s))
            QVERIFY(QFile::remove(QDir(runtime).filePath(left.filter(u".lock"_s).constFirst())));
    }

    Start first(folder.path(), runtime);
    QVERIFY(isRunningClock(first));
    Start next(folder.path(), runtime);
    if (guarded) {
        QCOMPARE(next.endStatus(), 0);
        // The clock prints "again" before it sends its answer, so the line is already written when
        // the other start ends with 0.
        QCOMPARE(first.nextLine(), "again");
    } else {
        QVERIFY(isRunningClock(next));
    }
}

void SingleClockTest::shouldHandOverToTheClockOfTheSameFolder_data()
{
    QTest::addColumn<QString>("sameFolder");
    QTest::newRow("the same path") << u"."_s;
    QTest::newRow("a path through a symbolic link") << u"link"_s;
    QTest::newRow("a path with a trailing slash") << u"./"_s;
}

void SingleClockTest::shouldHandOverToTheClockOfTheSameFolder()
{
    QFETCH(QString, sameFolder);
    const QTemporaryDir root;
    const QTemporaryDir runtime;
    const QString folder = root.filePath(u"clock"_s);
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::link(folder, root.filePath(u"link"_s)));
    // For "./" mid(1) leaves "/", which gives the folder's path with a slash at its end; for "."
    // it leaves nothing, which gives the path as it is. All three spellings have one canonical
    // path, and so one hash and one lock.
    const QString other = sameFolder == u"link"_s ? root.filePath(u"link"_s) : folder + sameFolder.mid(1);

    Start first(folder, runtime.path());
    QVERIFY(isRunningClock(first));
    // Twice, as a clock that has answered one start must go on listening for the next.
    for (int i = 0; i < 2; ++i) {
        Start second(other, runtime.path());
        QCOMPARE(second.endStatus(), 0);
        QCOMPARE(second.nextLine(), QByteArray());
        QCOMPARE(first.nextLine(), "again");
    }
}

void SingleClockTest::shouldRunItsOwnClockInAnotherFolder()
{
    const QTemporaryDir folder;
    const QTemporaryDir copy;
    const QTemporaryDir runtime;
    Start first(folder.path(), runtime.path());
    QVERIFY(isRunningClock(first));
    // Shares the runtime folder with the first: the names of the lock and the socket differ by the
    // hash of the options folder.
    Start another(copy.path(), runtime.path());
    QVERIFY(isRunningClock(another));
    Start again(copy.path(), runtime.path());
    QCOMPARE(again.endStatus(), 0);
    QCOMPARE(another.nextLine(), "again");
}

void SingleClockTest::shouldRunOneClockOfManyStartedAtOnce()
{
    const QTemporaryDir folder;
    const QTemporaryDir runtime;
    std::vector<std::unique_ptr<Start>> starts;
    // None is waited for here, so a start may meet a clock that holds the lock but does not listen
    // yet, and has to try again.
    for (int i = 0; i < 6; ++i)
        starts.push_back(std::make_unique<Start>(folder.path(), runtime.path()));
    Start *clock = nullptr;
    int handedOver = 0;
    for (const auto &start : starts) {
        // A start that hands over prints nothing and ends.
        if (start->nextLine() != "running") {
            QCOMPARE(start->endStatus(), 0);
            ++handedOver;
            continue;
        }
        QVERIFY2(!clock, "two starts run a clock");
        clock = start.get();
    }
    QVERIFY(clock);
    // Six starts less the one that runs. Each of the five made the clock print a line, and those
    // lines are still unread, as the loop above took only its "running".
    QCOMPARE(handedOver, 5);
    for (int i = 0; i < handedOver; ++i)
        QCOMPARE(clock->nextLine(), "again");
}

void SingleClockTest::shouldSayWhenTheRunningClockDoesNotAnswer_data()
{
    QTest::addColumn<bool>("fullBacklog");
    QTest::newRow("stopped") << false;
    // The connection of the next start then cannot even be queued.
    QTest::newRow("stopped, with starts waiting that fill its queue") << true;
}

void SingleClockTest::shouldSayWhenTheRunningClockDoesNotAnswer()
{
    QFETCH(bool, fullBacklog);
    const QTemporaryDir folder;
    const QTemporaryDir runtime;
    Start first(folder.path(), runtime.path());
    QVERIFY(isRunningClock(first));
    // The kernel keeps the socket of a stopped process open: a connection is still queued, but
    // nobody accepts or answers it.
    first.signal(SIGSTOP);
    std::vector<int> waiting;
    // Runs also when a failed check returns early. Until then the descriptors stay open and hold
    // their places in the queue.
    const auto closeWaiting = qScopeGuard([&waiting] {
        for (const int fd : waiting)
            ::close(fd);
    });
    if (fullBacklog) {
        const QStringList sockets = QDir(runtime.path()).entryList({u"*.socket"_s}, QDir::System);
        QCOMPARE(sockets.size(), 1);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(QDir(runtime.path()).filePath(sockets.first()));
        // Strictly less, so that a zero byte of the cleared address is left to end the path.
        QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        for (int queued = 0;; ++queued) {
            // Non-blocking, so that a full queue shows at once as EAGAIN; a blocking connect would
            // wait for the stopped clock.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            QVERIFY(fd >= 0);
            waiting.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
                QCOMPARE(errno, EAGAIN);
                break;
            }
            QVERIFY2(queued < 1000, "the clock's queue never filled");
        }
    }
    // A short patience of 300 ms: with a full queue the start tries again about every 50 ms until
    // that has passed, else it waits for an answer on its one connection.
    Start second(folder.path(), runtime.path(), 300);
    QCOMPARE(second.endStatus(), 1);
    const QByteArray said = second.errorOutput();
    QVERIFY2(said.contains("does not answer") && said.contains(QByteArray::number(first.pid())), said);
    QCOMPARE(said.count('\n'), 1);

    // The one that gave up changed nothing: the clock, going on, answers the next start.
    first.signal(SIGCONT);
    Start third(folder.path(), runtime.path());
    QCOMPARE(third.endStatus(), 0);
    // The connections queued during the stop are accepted as well and print lines of their own;
    // the status 0 above is what shows that the third start was answered.
    QCOMPARE(first.nextLine(), "again");
}

void SingleClockTest::shouldNeverHandOverWhereOthersCouldHaveMadeTheLock_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::newRow("no runtime folder, another's lock and socket in the current folder") << u"none"_s;
    QTest::newRow("a relative runtime folder") << u"relative"_s;
    QTest::newRow("a runtime folder that others may write") << u"mode 0777"_s;
    QTest::newRow("a runtime folder that others may read") << u"mode 0750"_s;
    QTest::newRow("a runtime folder of another user") << u"another user"_s;
}

// Another user who can write the folder makes the lock and the socket of a clock that answers at once:
// here, a clock of the same options folder started with that folder as its runtime folder.
void SingleClockTest::shouldNeverHandOverWhereOthersCouldHaveMadeTheLock()
{
    QFETCH(QString, runtime);
    const QTemporaryDir folder;
    const QTemporaryDir shared;
    // Started while the folder is still private to this user, as QTemporaryDir makes it, so it
    // takes the lock there. The folder is changed only afterwards.
    Start planted(folder.path(), shared.path());
    QVERIFY(isRunningClock(planted));
    const QByteArray encoded = QFile::encodeName(shared.path());
    QString given = shared.path();
    if (runtime == u"none"_s) {
        given.clear();
    } else if (runtime == u"relative"_s) {
        // Names the shared folder all the same, as the victim is started with that as its working
        // folder.
        given = u"."_s;
    } else if (runtime.startsWith(u"mode"_s)) {
        // "mode 0750" without its first five characters is "0750", read as octal.
        QVERIFY(::chmod(encoded.constData(), runtime.mid(5).toUInt(nullptr, 8)) == 0);
    } else {
        const std::optional<Privileges::Account> nobody = Privileges::nobody();
        if (!nobody)
            QSKIP("there is no user nobody to own the folder");
        // Giving a folder to another user takes privileges that an ordinary test run lacks, so the
        // row is skipped without them.
        if (::chown(encoded.constData(), nobody->uid, nobody->gid) != 0)
            QSKIP(qPrintable(u"chown to nobody failed: "_s + QString::fromLocal8Bit(std::strerror(errno))));
    }

    // The same options folder as the planted clock, so a start that used the runtime folder would
    // find that clock, get its answer and end with 0 instead of running.
    Start victim(folder.path(), given, 10000, shared.path());
    QVERIFY(isRunningClock(victim));
    const QByteArray said = victim.errorOutput();
    QVERIFY2(said.contains("No lock of one clock per options file is taken"), said.constData());
}

QTEST_GUILESS_MAIN(SingleClockTest)
#include "singleclocktest.moc"
