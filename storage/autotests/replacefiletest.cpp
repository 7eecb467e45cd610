/*
 * Runs replaceFile() on real files in temporary folders and checks the content, the permissions,
 * the handling of links, the removal of leftovers and the refusals. Several tests run once for
 * each way of naming the staged file, chosen by the folder that addStagingRows() puts in the data.
 * Many end by listing the folder with entries(), so that a staged file left behind counts as a
 * failure. Two tests cover savers that overlap, one with a lock held by hand and one with two
 * threads.
 */
#include "storage/replacefile.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace {

// The way replaceFile names its staged file: through the system's list of open files, or, where that
// list is missing as in a chroot without /proc, under the staged name from the start.
void addStagingColumn()
{
    QTest::addColumn<QString>("openFilesFolder");
}

// Call this after addStagingColumn(), since a row can only fill columns that already exist.
void addStagingRows()
{
    QTest::newRow("unnamed staging file") << u"/proc/self/fd"_s;
    // The folder does not exist on a normal system, so the fallback is taken even where /proc is
    // mounted.
    QTest::newRow("named staging file, no /proc") << u"/nonexistent/proc/self/fd"_s;
}

// Lists hidden names, broken links and special files as well, because a leftover could be any of
// them. The order by name lets two listings be compared directly.
QStringList entries(const QTemporaryDir &dir)
{
    return QDir(dir.path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool isThere(const QString &path)
{
    // lstat() looks at the link itself, so a link that leads nowhere still counts as there.
    struct stat status = {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

// Qt Test pairs the slots by name: one ending in _data supplies the rows, and the slot without
// that ending runs once for each of them.
class ReplaceFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldCreateAndReplaceTheFile_data();
    void shouldCreateAndReplaceTheFile();
    void shouldKeepThePermissionsOfTheReplacedFile_data();
    void shouldKeepThePermissionsOfTheReplacedFile();
    void shouldFollowLinks_data();
    void shouldFollowLinks();
    void shouldRemoveOnlyItsOwnLeftovers_data();
    void shouldRemoveOnlyItsOwnLeftovers();
    void shouldKeepTheStagedFileOfASaveInProgress();
    void shouldLetTwoSaversReplaceTheFileAtOnce_data();
    void shouldLetTwoSaversReplaceTheFileAtOnce();
    void shouldRefuseWhatIsNoPlainFile_data();
    void shouldRefuseWhatIsNoPlainFile();
};

void ReplaceFileTest::shouldCreateAndReplaceTheFile_data()
{
    addStagingColumn();
    addStagingRows();
}

void ReplaceFileTest::shouldCreateAndReplaceTheFile()
{
    QFETCH(QString, openFilesFolder);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"options.txt"_s);
    QString error;
    // There is no file yet, so the first save has no permissions to take over and nothing to
    // replace.
    QVERIFY2(replaceFile(path, "first", &error, openFilesFolder), qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray("first"));
    QVERIFY2(replaceFile(path, "second, longer", &error, openFilesFolder), qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray("second, longer"));
    // Empty bytes are content like any other: the file must become empty, not keep its old text or
    // vanish.
    QVERIFY2(replaceFile(path, QByteArray(), &error, openFilesFolder), qPrintable(error));
    QCOMPARE(readBytes(path), QByteArray());
    QCOMPARE(entries(dir), QStringList{u"options.txt"_s});
}

void ReplaceFileTest::shouldKeepThePermissionsOfTheReplacedFile_data()
{
    addStagingColumn();
    addStagingRows();
}

void ReplaceFileTest::shouldKeepThePermissionsOfTheReplacedFile()
{
    QFETCH(QString, openFilesFolder);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"options.txt"_s);
    writeBytes(path, "old");
    const QByteArray name = QFile::encodeName(path);
    // Others may read but the group may not. Neither a private 0600 nor the usual 0644 looks like
    // this, so the mode can hardly match unless it was taken from the old file.
    QCOMPARE(::chmod(name.constData(), 0604), 0);
    // The null pointer also shows that a caller may do without the reason.
    QVERIFY(replaceFile(path, "new", nullptr, openFilesFolder));
    struct stat status = {};
    QCOMPARE(::stat(name.constData(), &status), 0);
    // The mask removes the file type from st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits.
    QCOMPARE(status.st_mode & 07777, mode_t(0604));
    QCOMPARE(readBytes(path), QByteArray("new"));
}

void ReplaceFileTest::shouldFollowLinks_data()
{
    // Links made in the folder, each "name>where it points"; then where the bytes must end up, or the
    // reason of the refusal.
    QTest::addColumn<QStringList>("links");
    // Whether kept.txt is there beforehand, with old content.
    QTest::addColumn<bool>("existing");
    // Relative to the temporary folder, and empty in the rows that expect a refusal.
    QTest::addColumn<QString>("written");
    // An empty text marks a row in which the save must succeed.
    QTest::addColumn<QString>("refusal");

    QTest::newRow("link to a file") << QStringList{u"options.txt>kept.txt"_s} << true << u"kept.txt"_s
                                    << QString();
    QTest::newRow("dangling link") << QStringList{u"options.txt>kept.txt"_s} << false << u"kept.txt"_s
                                   << QString();
    QTest::newRow("dangling link into a folder")
        << QStringList{u"options.txt>sub/kept.txt"_s} << false << u"sub/kept.txt"_s << QString();
    // The @ stands for the temporary folder, whose path is known only once the test itself runs.
    QTest::newRow("dangling link by absolute path")
        << QStringList{u"options.txt>@/sub/kept.txt"_s} << false << u"sub/kept.txt"_s << QString();
    // A relative target counts from the folder of its own link: options.txt leads to sub/middle,
    // and "../kept.txt" seen from sub is the kept.txt beside options.txt. Counted from the folder
    // of the first link, it would land outside the temporary folder.
    QTest::newRow("chain of links ending nowhere")
        << QStringList{u"options.txt>sub/middle"_s, u"sub/middle>../kept.txt"_s} << false << u"kept.txt"_s
        << QString();
    // A missing folder is not created on the way; the save fails and leaves everything as it was.
    QTest::newRow("dangling link into a missing folder")
        << QStringList{u"options.txt>gone/kept.txt"_s} << false << QString()
        << u"No new file can be made in the folder: No such file or directory."_s;
    // Each link leads to the other, so following them has to stop with a refusal and not go on for
    // ever.
    QTest::newRow("links in a circle") << QStringList{u"options.txt>a"_s, u"a>options.txt"_s} << false
                                       << QString() << u"The links at that path lead round in a circle."_s;
}

// The link stays, and the file at its end gets the bytes: the link records where the user keeps it.
void ReplaceFileTest::shouldFollowLinks()
{
    QFETCH(QStringList, links);
    QFETCH(bool, existing);
    QFETCH(QString, written);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    if (existing)
        writeBytes(dir.filePath(u"kept.txt"_s), "old");
    for (const QString &link : std::as_const(links)) {
        const QStringList parts = link.split(u'>');
        QString destination = parts[1];
        destination.replace(u'@', dir.path());
        // The destination goes into the link as written and need not exist, which is how the
        // dangling and circular rows come about.
        QCOMPARE(::symlink(QFile::encodeName(destination).constData(),
                           QFile::encodeName(dir.filePath(parts[0])).constData()),
                 0);
    }
    // Taken once the links stand, so that after a refusal it shows whether anything was added or
    // removed.
    const QStringList before = entries(dir);

    QString error;
    const bool replaced = replaceFile(dir.filePath(u"options.txt"_s), "new", &error);
    // Holds for both outcomes: a successful save must not put a plain file in the link's place,
    // and a refused one must not remove the link.
    QVERIFY(QFileInfo(dir.filePath(u"options.txt"_s)).isSymLink());
    if (refusal.isEmpty()) {
        QVERIFY2(replaced, qPrintable(error));
        QCOMPARE(readBytes(dir.filePath(written)), QByteArray("new"));
        // Looks in the folder of the file that was written, not in that of the link, because the
        // staging happens beside the real file. For sub/kept.txt that is sub.
        QCOMPARE(QDir(QFileInfo(dir.filePath(written)).path())
                     .entryList(QDir::Files | QDir::Hidden)
                     .filter(u".saving-"_s),
                 QStringList());
    } else {
        QVERIFY(!replaced);
        QCOMPARE(error, refusal);
        QCOMPARE(entries(dir), before);
    }
}

void ReplaceFileTest::shouldRemoveOnlyItsOwnLeftovers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("removed");

    // A leftover goes only if it is a plain file whose name is the saved file's, then ".saving-",
    // then exactly eight hexadecimal digits in either case. The rows below each miss one of these
    // conditions.
    QTest::newRow("own leftover") << u"options.txt.saving-0123abcd"_s << u"file"_s << true;
    QTest::newRow("own leftover in capitals") << u"options.txt.saving-0123ABCD"_s << u"file"_s << true;
    QTest::newRow("a user's copy before an upgrade")
        << u"options.txt.saving-before-upgrade"_s << u"file"_s << false;
    // This row and the next lie one digit to either side of the eight.
    QTest::newRow("seven digits") << u"options.txt.saving-0123abc"_s << u"file"_s << false;
    QTest::newRow("nine digits") << u"options.txt.saving-0123abcde"_s << u"file"_s << false;
    // The letter g is the first one past the hexadecimal digits.
    QTest::newRow("a letter that is no digit") << u"options.txt.saving-0123abcg"_s << u"file"_s << false;
    QTest::newRow("no digits") << u"options.txt.saving-"_s << u"file"_s << false;
    QTest::newRow("another file's leftover") << u"other.txt.saving-0123abcd"_s << u"file"_s << false;
    QTest::newRow("a backup") << u"options.txt.backup"_s << u"file"_s << false;
    // From here on the name fits but the kind does not, so the entry must stay.
    QTest::newRow("a link of that name") << u"options.txt.saving-0123abcd"_s << u"link"_s << false;
    QTest::newRow("a FIFO of that name") << u"options.txt.saving-0123abcd"_s << u"fifo"_s << false;
    QTest::newRow("a folder of that name") << u"options.txt.saving-0123abcd"_s << u"folder"_s << false;
}

void ReplaceFileTest::shouldRemoveOnlyItsOwnLeftovers()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QByteArray encoded = QFile::encodeName(path);
    // The target in the link row. Its content is checked in each row, which shows that cleaning up
    // does not reach through a link.
    const QString usersFile = dir.filePath(u"the user's file"_s);
    writeBytes(usersFile, "the user's");
    if (kind == u"file")
        writeBytes(path, "left by someone");
    else if (kind == u"link")
        QVERIFY(QFile::link(usersFile, path));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
    else
        QVERIFY(QDir(dir.path()).mkdir(name));

    QString error;
    // options.txt does not exist yet, so this also shows that leftovers are removed on a first
    // save.
    QVERIFY2(replaceFile(dir.filePath(u"options.txt"_s), "new", &error), qPrintable(error));
    // Since isThere() does not follow links, the link row is judged by the link and not by the
    // file behind it.
    QCOMPARE(isThere(path), !removed);
    QCOMPARE(readBytes(usersFile), QByteArray("the user's"));
    QCOMPARE(readBytes(dir.filePath(u"options.txt"_s)), QByteArray("new"));
}

// A second instance of the program saving at this moment holds its staged file locked; a leftover of a
// save that died holds no lock and goes.
void ReplaceFileTest::shouldKeepTheStagedFileOfASaveInProgress()
{
    QTemporaryDir dir;
    const QString staged = dir.filePath(u"options.txt.saving-89abcdef"_s);
    writeBytes(staged, "being saved by another instance");
    const int held = ::open(QFile::encodeName(staged).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    // The lock belongs to this opening of the file, not to the process. When replaceFile() opens
    // the same file itself, it meets the lock just as a second program would, so one process is
    // enough for the test.
    QCOMPARE(::flock(held, LOCK_EX), 0);

    QVERIFY(replaceFile(dir.filePath(u"options.txt"_s), "first", nullptr));
    QCOMPARE(readBytes(staged), QByteArray("being saved by another instance"));

    ::close(held);
    // Closing the only descriptor released the lock, so the same file now counts as a leftover and
    // this save removes it.
    QVERIFY(replaceFile(dir.filePath(u"options.txt"_s), "second", nullptr));
    QVERIFY(!isThere(staged));
    QCOMPARE(entries(dir), QStringList{u"options.txt"_s});
}

void ReplaceFileTest::shouldLetTwoSaversReplaceTheFileAtOnce_data()
{
    addStagingColumn();
    addStagingRows();
}

// Two savers of the same file, each cleaning up leftovers before its own save, never remove each
// other's staged files: every save succeeds and the file holds one of the last two.
void ReplaceFileTest::shouldLetTwoSaversReplaceTheFileAtOnce()
{
    QFETCH(QString, openFilesFolder);
    // Many rounds make it likely that one thread cleans up just while the other has a file staged;
    // a single save each would seldom meet.
    constexpr int saves = 1500;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"options.txt"_s);
    // Both threads count here, so the counter has to be atomic.
    std::atomic<int> failures = 0;
    QString firstFailure;
    const auto saver = [&](char who) {
        for (int save = 0; save < saves; ++save) {
            QString error;
            // The bytes name the thread and the round, from "a0" to "a1499". fetch_add() returns
            // the count before the addition, so only the one failure that finds 0 writes
            // firstFailure, and the plain string needs no lock.
            if (!replaceFile(path, who + QByteArray::number(save), &error, openFilesFolder) &&
                failures.fetch_add(1) == 0)
                firstFailure = error;
        }
    };
    std::thread first(saver, 'a');
    std::thread second(saver, 'b');
    // Both threads must end before the checks: a failed check returns from the test at once, and
    // destroying a thread that is still joinable would end the program. Joining also makes
    // firstFailure readable here.
    first.join();
    second.join();

    QVERIFY2(
        failures == 0,
        qPrintable(
            u"%1 of %2 saves failed, first: %3"_s.arg(failures.load()).arg(2 * saves).arg(firstFailure)));
    const QByteArray last = readBytes(path);
    // Whichever save came last was the final one of its thread, so the file must hold "a1499" or
    // "b1499". An older number would mean a lost save, and a mixture a torn one.
    QVERIFY2(last == "a" + QByteArray::number(saves - 1) || last == "b" + QByteArray::number(saves - 1),
             last.constData());
    QCOMPARE(entries(dir), QStringList{u"options.txt"_s});
}

void ReplaceFileTest::shouldRefuseWhatIsNoPlainFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("folder") << u"folder"_s << u"A folder of that name is in the way."_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"Something that is not a plain file is in the way."_s;
    QTest::newRow("link to a FIFO") << u"link to a fifo"_s
                                    << u"Something that is not a plain file is in the way."_s;
}

void ReplaceFileTest::shouldRefuseWhatIsNoPlainFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"options.txt"_s);
    // The FIFO stands at the path itself or, in the link row, beside it. In the folder row nothing
    // is made under this name.
    const QString fifo = kind == u"fifo" ? path : dir.filePath(u"fifo"_s);
    if (kind == u"folder")
        QVERIFY(QDir(dir.path()).mkdir(u"options.txt"_s));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link is followed, so the refusal is about the FIFO behind it and has the same text as
    // for a FIFO at the path.
    if (kind == u"link to a fifo")
        QVERIFY(QFile::link(fifo, path));
    const QStringList before = entries(dir);

    QString error;
    QVERIFY(!replaceFile(path, "new", &error));
    QCOMPARE(error, refusal);
    QCOMPARE(entries(dir), before);
    // A save that had gone through would have left a plain file in the FIFO's place.
    QVERIFY(!QFileInfo(fifo).isFile());
}

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(ReplaceFileTest)
#include "replacefiletest.moc"
