/*
 * Checks which folder is chosen for options.txt, how that folder is made ready and where a picture
 * path leads. The tests set the mode, and in some the owner, of a temporary program folder and
 * compare the choice of OptionsFolder with that folder or with Quorvane under the config folder.
 * What PrepareOptionsFolder did is judged by the bytes, modes and links found on the disk
 * afterwards. Cases that need a folder of another user's are skipped where the tests may not
 * change owners, and one runs both steps in a child process as nobody.
 */
#include "options/optionslocation.h"

#include "options/optionsfile.h"
#include "privileges.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace TestFiles;

namespace {

// Compared byte for byte, line ends included, so a copy that was parsed and written anew in
// another form would fail.
const QByteArray seed = "1=1500\r\n2=3000\r\n3=pics/small.png\r\n";

// Gives the permission bits with the set-id and sticky bits but without the file type, so a
// folder's 040700 comes out as 0700. A link is followed. A path that cannot be examined gives -1,
// which equals no real mode.
int modeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

} // namespace

class OptionsLocationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldKeepTheFileBesideAProgramWhoseFolderTheUserMayWrite();
    void shouldUseTheUsersOwnFileWhereOthersMayWriteTheProgramFolder_data();
    void shouldUseTheUsersOwnFileWhereOthersMayWriteTheProgramFolder();
    void shouldUseTheUsersOwnFileWhereAnotherUserOwnsTheProgramFolder_data();
    void shouldUseTheUsersOwnFileWhereAnotherUserOwnsTheProgramFolder();
    void shouldUseTheUsersOwnFileWhereTheProgramFolderIsNotTheirs_data();
    void shouldUseTheUsersOwnFileWhereTheProgramFolderIsNotTheirs();
    void shouldStartTheUsersFileFromTheOneBesideTheProgram();
    void shouldNeverReplaceWhatTheUserAlreadyKeeps_data();
    void shouldNeverReplaceWhatTheUserAlreadyKeeps();
    void shouldLeaveTheFolderBesideTheProgramAlone();
    void shouldFindAPictureFromTheFolderOfTheOptionsFile_data();
    void shouldFindAPictureFromTheFolderOfTheOptionsFile();
};

void OptionsLocationTest::shouldKeepTheFileBesideAProgramWhoseFolderTheUserMayWrite()
{
    QTemporaryDir program;
    QTemporaryDir config;
    // A build for a package keeps every user's file in their own folder.
    const QString beside = QUORVANE_OPTIONS_BESIDE_PROGRAM ? program.path() : config.filePath(u"Quorvane"_s);
    // QTemporaryDir makes its folder for the owner alone (0700); the 0755 below lets others read
    // and enter but still not write, so the choice must stay the same.
    QCOMPARE(OptionsFolder(program.path(), config.path()), beside);
    QVERIFY(::chmod(QFile::encodeName(program.path()).constData(), 0755) == 0);
    QCOMPARE(OptionsFolder(program.path(), config.path()), beside);
}

void OptionsLocationTest::shouldUseTheUsersOwnFileWhereOthersMayWriteTheProgramFolder_data()
{
    // Each mode leaves the owner every right and lets someone else write too: 0775 has the group's
    // bit 0020, 0757 the others' bit 0002, and 01777 both. The sticky bit in the last does not
    // make the folder acceptable.
    QTest::addColumn<int>("mode");
    QTest::newRow("a folder that its group may write") << 0775;
    QTest::newRow("a folder that others may write") << 0757;
    QTest::newRow("a sticky folder that everyone may write") << 01777;
}

void OptionsLocationTest::shouldUseTheUsersOwnFileWhereOthersMayWriteTheProgramFolder()
{
    QFETCH(int, mode);
    QTemporaryDir program;
    QTemporaryDir config;
    // chmod sets the mode exactly, whatever the umask is; a mode given while making the folder
    // would lose the very bits under test.
    QVERIFY(::chmod(QFile::encodeName(program.path()).constData(), mode_t(mode)) == 0);
    QCOMPARE(OptionsFolder(program.path(), config.path()), config.filePath(u"Quorvane"_s));
}

void OptionsLocationTest::shouldUseTheUsersOwnFileWhereAnotherUserOwnsTheProgramFolder_data()
{
    QTest::addColumn<int>("mode");
    // The mode 0755 is accepted above for the user's own folder, so here only the owner can turn
    // the choice.
    QTest::newRow("a folder of another user's") << 0755;
    QTest::newRow("a sticky folder of another user's that everyone may write") << 01777;
}

// Root may write any folder; one of another user's is still not root's place for its settings.
void OptionsLocationTest::shouldUseTheUsersOwnFileWhereAnotherUserOwnsTheProgramFolder()
{
    QFETCH(int, mode);
    const std::optional<Privileges::Account> user = Privileges::nobody();
    if (!user)
        QSKIP("there is no user nobody");
    // Given to nobody, the folder would then still be the test's own, and the case would prove
    // nothing.
    if (user->uid == ::geteuid())
        QSKIP("the tests run as the user nobody");
    QTemporaryDir program;
    QTemporaryDir config;
    const QByteArray folder = QFile::encodeName(program.path());
    // An ordinary user may not give a folder away, so outside root this is where the test usually
    // ends.
    if (::chown(folder.constData(), user->uid, user->gid) != 0)
        QSKIP(qPrintable(u"chown to nobody failed: "_s + QString::fromLocal8Bit(std::strerror(errno))));
    QVERIFY(::chmod(folder.constData(), mode_t(mode)) == 0);
    QCOMPARE(OptionsFolder(program.path(), config.path()), config.filePath(u"Quorvane"_s));
}

void OptionsLocationTest::shouldUseTheUsersOwnFileWhereTheProgramFolderIsNotTheirs_data()
{
    QTest::addColumn<bool>("withSeed");
    QTest::newRow("no file beside the program") << false;
    QTest::newRow("a file beside the program") << true;
}

// As an installed program in /usr/bin runs for a user: the user nobody, in a folder that root owns.
void OptionsLocationTest::shouldUseTheUsersOwnFileWhereTheProgramFolderIsNotTheirs()
{
    QFETCH(bool, withSeed);
    // Comes before nobody() is dereferenced below, as that optional may be empty.
    SKIP_UNLESS_GRANTED(Privileges::nobodyRefusal());
    const Privileges::Account user = *Privileges::nobody();
    QTemporaryDir program;
    QTemporaryDir home;
    // With the 0700 of a new temporary folder, nobody could not even look inside for the file to
    // copy.
    QVERIFY(::chmod(QFile::encodeName(program.path()).constData(), 0755) == 0);
    if (withSeed)
        writeOptions(program, seed);
    // The probe has to make .config and Quorvane itself, so nobody must own the folder above them.
    QVERIFY(::chown(QFile::encodeName(home.path()).constData(), user.uid, user.gid) == 0);
    const QString config = home.filePath(u".config"_s);

    QProcess probe;
    // The words that switch the user come first, then the probe with its two arguments; the first
    // word of the whole is the program to start.
    const QStringList command =
        Privileges::runningAs(user) + QStringList{QStringLiteral(OPTIONSFOLDERPROBE), program.path(), config};
    probe.start(command.first(), command.mid(1));
    QVERIFY(probe.waitForFinished(30'000));
    QVERIFY2(probe.exitCode() == 0, probe.readAllStandardError().constData());
    const QString folder = config + u"/Quorvane"_s;
    // The probe prints the folder before readying it, with a line end that trimmed() takes off.
    QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed(), folder);
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(QFileInfo(folder).ownerId(), user.uid);
    // Without a seed this is empty whether the file is missing or has no bytes; the next check
    // tells the two apart and demands that no file was made.
    QCOMPARE(readBytes(OptionsFilePath(folder)), withSeed ? seed : QByteArray());
    QCOMPARE(QFileInfo::exists(OptionsFilePath(folder)), withSeed);
    QCOMPARE(readOptions(program), withSeed ? seed : QByteArray());
}

void OptionsLocationTest::shouldStartTheUsersFileFromTheOneBesideTheProgram()
{
    QTemporaryDir program;
    QTemporaryDir config;
    writeOptions(program, seed);
    // Neither deeper nor Quorvane exists yet, so more than one level has to be made.
    const QString folder = config.filePath(u"deeper/Quorvane"_s);
    QString error;
    QVERIFY2(PrepareOptionsFolder(program.path(), folder, &error), qPrintable(error));
    QCOMPARE(readBytes(OptionsFilePath(folder)), seed);
    QCOMPARE(modeOf(folder), 0700);
    // The copy is the user's to change; the one beside the program stays as it was.
    QVERIFY(WriteOptionsFile(folder, {u"10"_s, u"20"_s, u""_s}));
    // The second call, as at the next start, finds a file already there and must not copy the seed
    // over it.
    QVERIFY(PrepareOptionsFolder(program.path(), folder, &error));
    QCOMPARE(readBytes(OptionsFilePath(folder)), "1=10\r\n2=20\r\n3=\r\n");
    QCOMPARE(readOptions(program), seed);
}

void OptionsLocationTest::shouldNeverReplaceWhatTheUserAlreadyKeeps_data()
{
    QTest::addColumn<QString>("kept");
    QTest::newRow("a file") << u"file"_s;
    QTest::newRow("a link to a file still to be made") << u"dangling link"_s;
    QTest::newRow("a folder") << u"folder"_s;
}

void OptionsLocationTest::shouldNeverReplaceWhatTheUserAlreadyKeeps()
{
    QFETCH(QString, kept);
    QTemporaryDir program;
    QTemporaryDir config;
    writeOptions(program, seed);
    // The config folder itself serves as the options folder here, so it exists before it is
    // readied.
    const QString target = OptionsFilePath(config.path());
    if (kept == u"file"_s)
        writeBytes(target, "1=7\r\n");
    else if (kept == u"folder"_s)
        QVERIFY(QDir().mkdir(target));
    else
        QVERIFY(QFile::link(config.filePath(u"elsewhere/options.txt"_s), target));
    // Taken before the call, to be compared with the mode afterwards.
    const int mode = modeOf(config.path());

    QString error;
    QVERIFY2(PrepareOptionsFolder(program.path(), config.path(), &error), qPrintable(error));
    // A folder and a dangling link have no bytes to read, so for those rows the two checks below
    // show that the entry is still of its kind.
    QCOMPARE(readBytes(target), kept == u"file"_s ? QByteArray("1=7\r\n") : QByteArray());
    QCOMPARE(QFileInfo(target).isSymLink(), kept == u"dangling link"_s);
    QCOMPARE(QFileInfo(target).isDir(), kept == u"folder"_s);
    // A folder that the user has already is left as the user made it.
    QCOMPARE(modeOf(config.path()), mode);
}

void OptionsLocationTest::shouldLeaveTheFolderBesideTheProgramAlone()
{
    QTemporaryDir program;
    const QStringList before = QDir(program.path()).entryList(QDir::AllEntries | QDir::Hidden);
    QString error;
    // Both arguments name the same folder, which holds no options file: nothing may be added, not
    // even an empty one.
    QVERIFY(PrepareOptionsFolder(program.path(), program.path(), &error));
    QCOMPARE(QDir(program.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void OptionsLocationTest::shouldFindAPictureFromTheFolderOfTheOptionsFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file");
    // The path is joined to the folder as it stands: ./ and ../ are not resolved, and a blank at
    // the start is kept as part of the name. An absolute path ignores the folder, and an empty one
    // stays empty instead of giving the folder itself.
    QTest::newRow("relative") << u"pics/small.png"_s << u"/home/me/.config/Quorvane/pics/small.png"_s;
    QTest::newRow("from the folder itself") << u"./small.png"_s << u"/home/me/.config/Quorvane/./small.png"_s;
    QTest::newRow("from the folder above")
        << u"../small.png"_s << u"/home/me/.config/Quorvane/../small.png"_s;
    QTest::newRow("a blank at the start") << u" small.png"_s << u"/home/me/.config/Quorvane/ small.png"_s;
    QTest::newRow("absolute") << u"/srv/pics/small.png"_s << u"/srv/pics/small.png"_s;
    QTest::newRow("no picture") << QString() << QString();
}

void OptionsLocationTest::shouldFindAPictureFromTheFolderOfTheOptionsFile()
{
    QFETCH(QString, path);
    QFETCH(QString, file);
    QCOMPARE(PictureFile(u"/home/me/.config/Quorvane"_s, path), file);
}

QTEST_GUILESS_MAIN(OptionsLocationTest)
#include "optionslocationtest.moc"
