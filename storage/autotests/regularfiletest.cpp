/*
 * Checks that openRegularFile() opens plain files and nothing else, by its result and by watching
 * the file system. make() puts one kind of thing into a temporary folder, an OpenWatch is set on
 * it, and only then is the function called, so an opening that the result hides would still show.
 * A second test class does the same with devices that the system already has, and main() runs
 * both.
 */
#include "storage/regularfile.h"

#include "testfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace TestFiles;

Q_DECLARE_METATYPE(RegularFileOpen)

namespace {

// Makes what the test names in dir, and returns its path.
QString make(const QTemporaryDir &dir, const QString &kind)
{
    const QString path = dir.filePath(u"thing"_s);
    const QByteArray name = QFile::encodeName(path);
    if (kind == u"file" || kind == u"link to a file") {
        writeBytes(dir.filePath(u"file"_s), "bytes");
        if (kind == u"file")
            return dir.filePath(u"file"_s);
        QFile::link(dir.filePath(u"file"_s), path);
    } else if (kind == u"folder") {
        ::mkdir(name.constData(), 0700);
    } else if (kind == u"fifo") {
        ::mkfifo(name.constData(), 0600);
    } else if (kind == u"socket") {
        // bind() is what creates the socket's file, and closing the descriptor leaves that file in
        // place.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
        ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::close(fd);
    } else if (kind == u"dangling link") {
        QFile::link(dir.filePath(u"gone"_s), path);
    } else if (kind == u"link to a fifo") {
        ::mkfifo(QFile::encodeName(dir.filePath(u"fifo"_s)).constData(), 0600);
        QFile::link(dir.filePath(u"fifo"_s), path);
    } else if (kind == u"below a file") {
        writeBytes(dir.filePath(u"file"_s), "bytes");
        return dir.filePath(u"file/thing"_s);
    }
    // Reached too by a kind that has no branch above, such as "nothing": the path is then returned
    // with nothing made there.
    return path;
}

// Tells whether anything opened what is at a path since it was made: it is looked at, not opened.
class OpenWatch
{
public:
    // IN_NONBLOCK lets wasOpened() answer at once when no event has come, instead of waiting for
    // one.
    explicit OpenWatch(const QString &path)
        : m_inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // A dangling link or nothing at all: nothing to open.
        m_watching = ::inotify_add_watch(m_inotify, QFile::encodeName(path).constData(),
                                         IN_OPEN | IN_DONT_FOLLOW) >= 0;
    }
    ~OpenWatch() { ::close(m_inotify); }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool watching() const { return m_watching; }
    // Reading takes the events off the queue, so a second call tells only of later openings. With
    // no event, or no watch, read() fails and the answer is false.
    bool wasOpened() const
    {
        alignas(inotify_event) char events[4096];
        return ::read(m_inotify, events, sizeof events) > 0;
    }

private:
    int m_inotify;
    bool m_watching = false;
};

} // namespace

class RegularFileTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldOpenOnlyPlainFilesWithoutWaiting_data();
    void shouldOpenOnlyPlainFilesWithoutWaiting();
};

void RegularFileTest::shouldOpenOnlyPlainFilesWithoutWaiting_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<RegularFileOpen>("expected");

    QTest::newRow("plain file") << u"file"_s << RegularFileOpen::Opened;
    QTest::newRow("link to a plain file") << u"link to a file"_s << RegularFileOpen::Opened;
    QTest::newRow("nothing there") << u"nothing"_s << RegularFileOpen::Missing;
    QTest::newRow("dangling link") << u"dangling link"_s << RegularFileOpen::Missing;
    // The system reports ENOTDIR here, and ENOENT for the two rows above; both count as Missing.
    QTest::newRow("a file on the way") << u"below a file"_s << RegularFileOpen::Missing;
    QTest::newRow("folder") << u"folder"_s << RegularFileOpen::NotRegular;
    QTest::newRow("fifo with no writer") << u"fifo"_s << RegularFileOpen::NotRegular;
    QTest::newRow("link to a fifo") << u"link to a fifo"_s << RegularFileOpen::NotRegular;
    QTest::newRow("socket") << u"socket"_s << RegularFileOpen::NotRegular;
}

void RegularFileTest::shouldOpenOnlyPlainFilesWithoutWaiting()
{
    QFETCH(QString, kind);
    QFETCH(RegularFileOpen, expected);

    QTemporaryDir dir;
    // Has to be finished before the watch starts, since writing the bytes opens the file as well.
    const QString path = make(dir, kind);
    // What a link leads to is what is opened, or not.
    const OpenWatch watch(QFileInfo(path).canonicalFilePath());
    QFile file;
    QString error;
    QCOMPARE(openRegularFile(path, file, &error), expected);
    if (expected == RegularFileOpen::Opened) {
        // Where no watch could be set, the result and the bytes alone decide. Where one was, the
        // opening must show, or the opposite check below would mean nothing.
        QVERIFY(!watch.watching() || watch.wasOpened());
        QCOMPARE(file.readAll(), QByteArray("bytes"));
    } else {
        // The O_PATH look at the path must not count as an opening. For the missing kinds the
        // canonical path is empty, so there is no watch and this holds by itself.
        QVERIFY(!watch.wasOpened());
        QVERIFY(!file.isOpen());
        QVERIFY(!error.isEmpty());
    }
}

class RegularDeviceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldRefuseDevices_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("endless zeros") << u"/dev/zero"_s;
        QTest::newRow("terminal") << u"/dev/tty"_s;
        QTest::newRow("null device") << u"/dev/null"_s;
    }

    void shouldRefuseDevices()
    {
        QFETCH(QString, path);
        const OpenWatch watch(path);
        QFile file;
        QString error;
        // Compared before the skip below, so the refusal is tested even where inotify cannot watch
        // the device.
        QCOMPARE(openRegularFile(path, file, &error), RegularFileOpen::NotRegular);
        QVERIFY(!file.isOpen());
        // Opening a device may have effects of its own: it is refused before.
        if (!watch.watching())
            QSKIP("inotify cannot watch the device, so whether it was opened is not seen");
        QVERIFY(!watch.wasOpened());
    }
};

int main(int argc, char **argv)
{
    RegularFileTest files;
    RegularDeviceTest devices;
    // A single | and not ||, so both classes run even when one has failures; the exit code is
    // nonzero if either has.
    return QTest::qExec(&files, argc, argv) | QTest::qExec(&devices, argc, argv);
}

#include "regularfiletest.moc"
