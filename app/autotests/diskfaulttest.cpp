// Faults of the disk under the options file, as an unprivileged user meets them: tests/unprivileged runs
// this program as nobody where it can, and as root also mounts a small tmpfs to fill. A fault that
// needs what the process is not given (a permission that stops it, /proc) is skipped with the reason.

#include "app/frmclock.h"
#include "options/optionsfile.h"
#include "privileges.h"
#include "testfiles.h"
#include "windowfakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The states that FaultyFolder can put options.txt or its folder into. FileSizeLimit concerns
// writing alone and is used by the write test, UnreadableFile and EndlessFile concern reading and
// are used by the start test, and the other four serve both.
enum class Fault
{
    ReadOnlyFile,
    ReadOnlyFolder,
    FolderNamedLikeTheFile,
    UnreadableFile,
    FileSizeLimit,
    FullDisk,
    // options.txt leads to a kernel file that reports no size and never ends.
    EndlessFile
};

// At 15 twips to a pixel this places the clock at 1500 / 15 = 100 from the top and 3000 / 15 = 200
// from the left. The record is 20 bytes long, which the file size limit below has to undercut.
const QByteArray previous("1=1500\r\n2=3000\r\n3=\r\n");

// A folder holding options.txt with the previous record, and a fault on it. The fault is undone when
// the folder goes, so that it can be removed.
class FaultyFolder
{
public:
    explicit FaultyFolder(Fault fault)
        : m_fault(fault)
    {
        if (fault == Fault::FullDisk) {
            // The full disk is a file system mounted from outside, named by this variable. Without
            // it the path stays empty, by which the tests know to skip.
            m_path = qEnvironmentVariable("QUORVANE_FULL_DISK");
            if (m_path.isEmpty())
                return;
        } else {
            m_path = m_dir.path();
        }
        const QString file = QDir(m_path).filePath(u"options.txt"_s);
        if (fault == Fault::FolderNamedLikeTheFile) {
            QDir(m_path).mkdir(u"options.txt"_s);
            return;
        }
        if (fault == Fault::EndlessFile) {
            // The link stands at options.txt and points to the kernel file. No record is written,
            // as the write would follow the link.
            m_ready = QFile::link(u"/proc/self/pagemap"_s, file);
            return;
        }
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(previous) != previous.size())
            return;
        // Closed before the fault is made: the record may still be in the buffer, and a size limit
        // or a full disk would stop it from reaching the file.
        out.close();
        switch (fault) {
        case Fault::ReadOnlyFile:
            QFile::setPermissions(file,
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
            break;
        case Fault::ReadOnlyFolder:
            // The owner may still list and enter the folder, so options.txt stays readable, but no
            // file can be made, renamed or removed in it.
            QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            break;
        case Fault::UnreadableFile:
            QFile::setPermissions(file, QFileDevice::WriteOwner);
            break;
        case Fault::FileSizeLimit: {
            // Writing past the limit fails with EFBIG instead of raising SIGXFSZ.
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &m_limit);
            // Sixteen bytes are fewer than the old record and far fewer than the new one. The hard
            // limit is kept, since an unprivileged process may raise its soft limit again only up
            // to that, which the destructor relies on.
            const rlimit small{16, m_limit.rlim_max};
            setrlimit(RLIMIT_FSIZE, &small);
            break;
        }
        case Fault::FullDisk:
            fill();
            break;
        case Fault::FolderNamedLikeTheFile:
        case Fault::EndlessFile:
            break;
        }
        m_ready = true;
    }

    ~FaultyFolder()
    {
        // The limit holds for the whole process, not for this folder, so it has to be lifted
        // before later tests write anything.
        if (m_fault == Fault::FileSizeLimit)
            setrlimit(RLIMIT_FSIZE, &m_limit);
        // The temporary folder is a member and is removed after this body has run, for which its
        // owner needs the right to write in it.
        QFile::setPermissions(m_path,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::setPermissions(QDir(m_path).filePath(u"options.txt"_s),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The mounted folder outlives this object, so the files are removed by hand; otherwise the
        // next test with this fault would begin on a disk already full.
        if (m_fault == Fault::FullDisk && !m_path.isEmpty()) {
            QFile::remove(QDir(m_path).filePath(u"filler"_s));
            QFile::remove(QDir(m_path).filePath(u"options.txt"_s));
        }
    }

    // False when the fault could not be made, as for a full disk where nothing could be mounted.
    bool isReady() const { return m_ready || m_fault == Fault::FolderNamedLikeTheFile; }
    QString path() const { return m_path; }
    QString filePath() const { return QDir(m_path).filePath(u"options.txt"_s); }

private:
    // Takes up the space left after options.txt was written. Unbuffered, each write meets the disk
    // at once, and the first block that does not go in whole ends the loop.
    void fill()
    {
        QFile filler(QDir(m_path).filePath(u"filler"_s));
        filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }

    Fault m_fault;
    QTemporaryDir m_dir;
    QString m_path;
    rlimit m_limit{};
    bool m_ready = false;
};

// Empty when this process can meet the fault, else why not.
QString faultRefusal(Fault fault)
{
    // The flag names the access that the permission bits must deny. A process they do not stop,
    // such as root, would write or read regardless, and the test would prove nothing. A full disk
    // is not judged here: the tests look for an empty path once the folder is built.
    switch (fault) {
    case Fault::ReadOnlyFile:
    case Fault::ReadOnlyFolder:
        return Privileges::permissionsRefusal(O_WRONLY);
    case Fault::UnreadableFile:
        return Privileges::permissionsRefusal(O_RDONLY);
    case Fault::EndlessFile:
        return Privileges::openRefusal("/proc/self/pagemap");
    case Fault::FolderNamedLikeTheFile:
    case Fault::FileSizeLimit:
    case Fault::FullDisk:
        break;
    }
    return QString();
}

// The reason for skipping, taken from a second variable where one is set and else from the default
// text.
QString noDiskToFill()
{
    return u"no small file system to fill (the file size limit stands in for a full disk): "_s +
           qEnvironmentVariable("QUORVANE_FULL_DISK_REFUSAL", u"the test runs outside tests/unprivileged"_s);
}

// A file that cannot be opened gives no bytes. That differs from the previous record, so the
// comparisons fail rather than pass.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DiskFaultTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldRefuseTheWriteAndKeepThePreviousFile_data();
    void shouldRefuseTheWriteAndKeepThePreviousFile();
    void shouldStartTheClockAndReportOnlyWhatCannotBeRead_data();
    void shouldStartTheClockAndReportOnlyWhatCannotBeRead();
};

void DiskFaultTest::shouldRefuseTheWriteAndKeepThePreviousFile_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only options.txt") << Fault::ReadOnlyFile << u"The file is read-only."_s;
    QTest::newRow("read-only folder")
        << Fault::ReadOnlyFolder << u"No new file can be made in the folder: Permission denied."_s;
    QTest::newRow("folder named options.txt")
        << Fault::FolderNamedLikeTheFile << u"A folder of that name is in the way."_s;
    QTest::newRow("write refused by the file size limit")
        << Fault::FileSizeLimit << u"The file could not be written: File too large."_s;
    QTest::newRow("full disk") << Fault::FullDisk
                               << u"The file could not be written: No space left on device."_s;
}

void DiskFaultTest::shouldRefuseTheWriteAndKeepThePreviousFile()
{
    QFETCH(Fault, fault);
    QFETCH(QString, reason);
    // Asked before the folder is built, so that no fault is set up for a test that will be
    // skipped.
    SKIP_UNLESS_GRANTED(faultRefusal(fault));
    FaultyFolder folder(fault);
    if (fault == Fault::FullDisk && folder.path().isEmpty())
        QSKIP(qPrintable(noDiskToFill()));
    QVERIFY(folder.isReady());
    // Listed with the fault already in place, so the list holds options.txt and any filler. Hidden
    // entries count too, since a temporary file left behind might be one.
    const QStringList before =
        QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    // The picture's path alone has 10 + 200 + 4 = 214 characters, so the record cannot fit within
    // the 16 bytes of the size limit.
    const OptionsRecord record{u"7900"_s, u"11500"_s, u"/pictures/"_s + QString(200, u'p') + u".png"_s};
    QString error;
    QVERIFY(!WriteOptionsFile(folder.path(), record, &error));
    QCOMPARE(error, reason);

    if (fault == Fault::FolderNamedLikeTheFile)
        QVERIFY(QFileInfo(folder.filePath()).isDir());
    else
        QCOMPARE(fileBytes(folder.filePath()), previous);
    // A refused write must clean up after itself: the names in the folder are the same as before
    // it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

void DiskFaultTest::shouldStartTheClockAndReportOnlyWhatCannotBeRead_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("placed");
    // A file that can be read but not written is no trouble at the start: the position is taken
    // and nothing is reported. The same goes for the read-only folder and the full disk.
    QTest::newRow("read-only options.txt") << Fault::ReadOnlyFile << QString() << true;
    QTest::newRow("read-only folder") << Fault::ReadOnlyFolder << QString() << true;
    // A folder in the file's place counts as having no file: no report, and the clock is not at
    // the stored position.
    QTest::newRow("folder named options.txt") << Fault::FolderNamedLikeTheFile << QString() << false;
    QTest::newRow("unreadable options.txt")
        << Fault::UnreadableFile << u"The file could not be read (Permission denied)"_s << false;
    QTest::newRow("full disk") << Fault::FullDisk << QString() << true;
    QTest::newRow("options.txt leads to an endless file")
        << Fault::EndlessFile
        << u"The file could not be read (it is larger than 16 MiB, far more than settings need). "
           "The clock starts with no stored settings."_s
        << false;
}

void DiskFaultTest::shouldStartTheClockAndReportOnlyWhatCannotBeRead()
{
    QFETCH(Fault, fault);
    QFETCH(QString, report);
    QFETCH(bool, placed);
    SKIP_UNLESS_GRANTED(faultRefusal(fault));
    FaultyFolder folder(fault);
    if (fault == Fault::FullDisk && folder.path().isEmpty())
        QSKIP(qPrintable(noDiskToFill()));
    QVERIFY(folder.isReady());

    // 512 << 20 bytes are 512 MiB, 32 times the 16 MiB that the report names. Reading the endless
    // file without a bound would run into this ceiling instead of using up the machine's memory.
    const TestFiles::AddressSpaceCeiling ceiling(512 << 20);
    WindowFakes fakes(folder.path());
    frmClock clock(fakes.capabilities(), fakes.folder);
    clock.show();
    QVERIFY(QTest::qWaitForWindowExposed(&clock));
    if (report.isEmpty()) {
        // An unwanted report would come after the window shows, so it is given a moment to appear
        // before its absence counts.
        QTest::qWait(20);
        QVERIFY2(fakes.boxes.messages.isEmpty(), qPrintable(fakes.boxes.messages.join(u'\n')));
    } else {
        QTRY_COMPARE(fakes.boxes.messages.size(), 1);
        QVERIFY2(fakes.boxes.messages[0].contains(report), qPrintable(fakes.boxes.messages[0]));
        QVERIFY(fakes.boxes.messages[0].contains(folder.filePath()));
    }
    // The point is the one stored in the previous record, so equality tells whether the file was
    // used.
    QCOMPARE(clock.pos() == QPoint(200, 100), placed);
    // Starting must leave the stored bytes alone. The owner's rights come back first, as the
    // unreadable file could not be compared otherwise. The two faults left out hold no record.
    if (fault != Fault::FolderNamedLikeTheFile && fault != Fault::EndlessFile) {
        QFile::setPermissions(folder.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(fileBytes(folder.filePath()), previous);
    }
}

QTEST_MAIN(DiskFaultTest)
#include "diskfaulttest.moc"
