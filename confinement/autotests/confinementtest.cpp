// A decoder with a hole, as a crafted picture makes of one (the test image plugin in trapplugin/, which
// the decoder process loads through QT_PLUGIN_PATH): whatever it tries beyond decoding does not happen,
// the picture is refused with the reason, and the decoder process goes on decoding the next picture.

#include "confinement/confinement.h"

#include "base/descriptor.h"
#include "picturebombs.h"
#include "picturedecoder/boundedchild.h"
#include "pictures/pictureanswer.h"
#include "pictures/pictureloader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QSize window(250, 200);

QString writeTrap(const QTemporaryDir &dir, const QByteArray &attempts)
{
    const QString path = dir.filePath(u"trap.picture"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("QVTRAP\n" + attempts + '\n') < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The fields of /proc/PID/status that say how a process is confined.
QByteArray confinementOf(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    QByteArray fields;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Seccomp:") || line.startsWith("NoNewPrivs:") || line.startsWith("CapEff:") ||
            line.startsWith("CapBnd:"))
            fields += line.simplified() + ' ';
    }
    return fields.trimmed();
}

// /proc/PID/limits, each line's blanks squeezed to one.
QByteArray limitsOf(qint64 pid)
{
    QFile limits(u"/proc/%1/limits"_s.arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    QByteArray lines;
    for (const QByteArray &line : limits.readAll().split('\n'))
        lines += line.simplified() + '\n';
    return lines;
}

QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (entry.toLongLong() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The command's name, in brackets, may hold blanks: the parent is the second field after it.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == parent)
            children << entry.toLongLong();
    }
    return children;
}

// The state letter of /proc/PID/stat ('Z' for a zombie), or 0 where the process is gone.
char procState(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype at = text.lastIndexOf(')') + 2;
    return at > 1 && at < text.size() ? text.at(at) : 0;
}

// What the log category of fallbacks says; a message handler is a plain function, so this is kept here.
QStringList s_platformLog;

void recordPlatformLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "quorvane.platform") == 0)
        s_platformLog << message;
}

} // namespace

class ConfinementTest : public QObject
{
    Q_OBJECT

public:
    explicit ConfinementTest(DecoderProcess process)
        : m_loader(std::move(process))
    {}

private Q_SLOTS:
    void initTestCase();
    void shouldStopEveryAttemptBeyondDecoding_data();
    void shouldStopEveryAttemptBeyondDecoding();
    void shouldDecodeInAConfinedChildOfASmallProcess();
    void shouldGoOnAfterADecoderCrashed();
    void shouldNeverTellAChildsWordsAsItsOwn();
    void shouldConfineWithoutLandlockWhereTheKernelHasNone();
    void shouldNameTheCallsThatItStopped();
    void shouldPassOnWhatAChildWritesEscapedAndBounded_data();
    void shouldPassOnWhatAChildWritesEscapedAndBounded();
    void shouldHealWhenItsDecoderFails_data();
    void shouldHealWhenItsDecoderFails();

private:
    PictureLoader m_loader;
};

void ConfinementTest::initTestCase()
{
    QVERIFY2(m_loader.process().isRunning(), qPrintable(m_loader.process().startError()));
    QTemporaryDir dir;
    QImage picture;
    QString error;
    // Where the sandbox cannot be put on, no picture is decoded at all: the tests below say nothing.
    if (!m_loader.load(writeTrap(dir, {}), window, picture, &error) &&
        error.contains(u"cannot be confined"_s))
        QSKIP(qPrintable(error));
    QVERIFY2(!picture.isNull(), qPrintable(error));
}

void ConfinementTest::shouldStopEveryAttemptBeyondDecoding_data()
{
    QTest::addColumn<QByteArray>("attempt");
    QTest::addColumn<QString>("reason");
    QTest::newRow("write a file") << "write DIR/written"_ba << u"“the call was openat”"_s;
    QTest::newRow("read another file") << "read /etc/passwd"_ba << u"“the call was openat”"_s;
    QTest::newRow("connect a socket") << "connect DIR/socket"_ba << u"“the call was socket”"_s;
    QTest::newRow("start a program") << "run /usr/bin/touch DIR/ran"_ba << u"“the call was clone”"_s;
    // The C library blocks every signal while it makes a thread: the kernel's SIGSYS then ends the child at
    // once, before it can say which call it was.
    QTest::newRow("start a thread") << "thread"_ba << u"may not make, and was stopped."_s;
    QTest::newRow("end the clock") << "signal PID"_ba << u"“the call was kill”"_s;
}

void ConfinementTest::shouldStopEveryAttemptBeyondDecoding()
{
    QFETCH(QByteArray, attempt);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketPath = QFile::encodeName(dir.filePath(u"socket"_s));
    qstrncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path);
    QVERIFY(::bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(listening, 1) == 0);

    const QByteArray attempts = QByteArray(attempt)
                                    .replace("DIR", QFile::encodeName(dir.path()))
                                    .replace("PID", QByteArray::number(::getpid()));
    QImage picture;
    QString error;
    QVERIFY(!m_loader.load(writeTrap(dir, attempts), window, picture, &error));
    QVERIFY2(error.startsWith(u"The picture's decoder tried a system call that it may not make, and was "
                              u"stopped."_s),
             qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY(picture.isNull());
    // Nothing got out: no file, no connection, no program.
    QVERIFY(!QFile::exists(dir.filePath(u"written"_s)));
    QVERIFY(!QFile::exists(dir.filePath(u"ran"_s)));
    QCOMPARE(::accept(listening, nullptr, nullptr), -1);
    ::close(listening);

    // The decoder process goes on.
    QVERIFY2(m_loader.load(writeTrap(dir, {}), window, picture, &error), qPrintable(error));
    QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::red));
}

void ConfinementTest::shouldDecodeInAConfinedChildOfASmallProcess()
{
    QTemporaryDir dir;
    QImage picture;
    QString error;
    QByteArray seen;
    QList<qint64> children;
    // The decoder sleeps while the test looks at it.
    m_loader.request(writeTrap(dir, "sleep 600"), window, this,
                     [&](bool loaded, const QImage &, const QString &) {
                         QVERIFY(loaded);
                         seen += "done";
                     });
    const qint64 decoder = m_loader.process().pid();
    QTRY_VERIFY_WITH_TIMEOUT(!(children = childrenOf(decoder)).isEmpty(), 500);
    QCOMPARE(children.size(), 1);
    // No capability held, and none to be had again where the child may empty its bounding set (as root).
    const QByteArray child = confinementOf(children.first());
    QVERIFY2(child.startsWith("CapEff: 0000000000000000 CapBnd: ") &&
                 child.endsWith("NoNewPrivs: 1 Seccomp: 2"),
             child.constData());
    if (::geteuid() == 0)
        QVERIFY2(child.contains("CapBnd: 0000000000000000"), child.constData());
    // No process or thread of its own, should the filter let one through: for root too, whose count the
    // kernel does not limit, the filter stops clone first; the limit is on all the same, once the child
    // has taken the picture (it was forked before it came).
    QByteArray limits;
    QTRY_VERIFY2_WITH_TIMEOUT((limits = limitsOf(children.first())).contains("Max processes 0 0 processes\n"),
                              limits.constData(), 5000);
    QVERIFY2(limits.contains("Max file size 0 0 bytes\n"), limits.constData());
    // The decoder process is confined too, with room to fork the next child, and is not the clock.
    const QByteArray process = confinementOf(decoder);
    QVERIFY2(process.startsWith("CapEff: 0000000000000000 CapBnd: ") &&
                 process.endsWith("NoNewPrivs: 1 Seccomp: 2"),
             process.constData());
    QCOMPARE(childrenOf(::getpid()), QList<qint64>{decoder});
    QTRY_COMPARE_WITH_TIMEOUT(seen, "done"_ba, 2000);
}

void ConfinementTest::shouldGoOnAfterADecoderCrashed()
{
    // Under the sanitizers their run-time takes the crash and is stopped in turn when it reaches for a
    // symbolizer: the reason differs, the picture is refused all the same.
    QTemporaryDir dir;
    QImage picture;
    QString error;
    QVERIFY(!m_loader.load(writeTrap(dir, "crash"), window, picture, &error));
    QVERIFY2(error.startsWith(u"The picture's decoder"_s), qPrintable(error));
    QVERIFY(picture.isNull());
    QVERIFY2(m_loader.load(writeTrap(dir, {}), window, picture, &error), qPrintable(error));
}

// A child taken over may write any answer: one that speaks as the decoder process is no answer.
void ConfinementTest::shouldNeverTellAChildsWordsAsItsOwn()
{
    QTemporaryDir dir;
    QImage picture;
    QString error;
    QVERIFY(
        !m_loader.load(writeTrap(dir, "claim Your system clock is 3 hours slow."), window, picture, &error));
    QCOMPARE(error, u"The picture's decoder gave no answer."_s);
    // Nor is a forbidden call that the kernel did not stop: the child ended of its own accord.
    QVERIFY(!m_loader.load(writeTrap(dir, "forge 59"), window, picture, &error));
    QCOMPARE(error, u"The picture's decoder gave no answer."_s);
    // Once confined, before it read a byte, a child that refuses can only have found no picture: it
    // cannot say otherwise, nor close the quotation that marks its words, nor break their line.
    QVERIFY(
        !m_loader.load(writeTrap(dir, "refuse x\u201d The clock is\u2028slow."_ba), window, picture, &error));
    QCOMPARE(error, u"The file is not a picture that can be read. The picture's decoder said: "
                    u"\u201cx\\u201d The clock is\\u2028slow.\u201d"_s);
}

void ConfinementTest::shouldConfineWithoutLandlockWhereTheKernelHasNone()
{
    // The child tells how it is confined from its status in /proc.
    QFile probe(u"/proc/self/status"_s);
    if (!probe.open(QIODevice::ReadOnly))
        QSKIP(qPrintable(u"/proc/self/status cannot be read: %1"_s.arg(probe.errorString())));
    QLoggingCategory::setFilterRules(u"quorvane.platform=true"_s);
    const QtMessageHandler previous = qInstallMessageHandler(recordPlatformLog);
    const auto restore = qScopeGuard([previous] {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    });
    s_platformLog.clear();
    const Confinement confinement(0, ENOSYS);
    QCOMPARE(confinement.landlockAbi(), 0);
    QCOMPARE(confinement.landlockMissing(), u"the kernel has no Landlock"_s);
    QCOMPARE(s_platformLog.size(), 1);
    QVERIFY2(s_platformLog.first().contains(u"without Landlock (the kernel has no Landlock)"_s),
             qPrintable(s_platformLog.first()));

    // Two pictures' children, as the decoder process makes them from the one probe.
    for (int child = 0; child < 2; ++child) {
        // Prepared as the decoder process prepares its children, before the bounds go on.
        BoundedChild confinedChild([&confinement] {
            Confinement confined = confinement;
            confined.prepare();
            return BoundedChild::Work([confined](int answerFd, const QByteArray &,
                                                 const BoundedChild::Widen &) {
                // Opened before, read after: the kernel tells how the child is confined at each read.
                const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
                QString reason;
                if (!confined.apply(answerFd, &reason))
                    qFatal("not confined: %s", qPrintable(reason));
                char text[8192];
                const ssize_t got = ::pread(status, text, sizeof text, 0);
                // How many messages the log holds in the child, then the status, then the end of both.
                const QByteArray report = QByteArray::number(s_platformLog.size()) + '\n' +
                                          QByteArray(text, qsizetype(std::max<ssize_t>(got, 0))) + '\0';
                [[maybe_unused]] const bool written = writeAll(answerFd, report.constData(), report.size());
                // Stopped by the allowlist.
                ::open("/etc/passwd", O_RDONLY | O_CLOEXEC);
            });
        });
        const ChildOutcome outcome = confinedChild.run(QByteArray(), ChildBounds(), ChildBounds(), 1 << 20);
        const qsizetype end = outcome.answer.indexOf('\0');
        QVERIFY2(end > 0, qPrintable(outcome.reason));
        const QList<QByteArray> report = outcome.answer.left(end).split('\n');
        QCOMPARE(report.first(), "1"_ba);
        QVERIFY(report.contains("NoNewPrivs:\t1"_ba));
        QVERIFY(report.contains("Seccomp:\t2"_ba));
        QCOMPARE(PictureAnswer::forbiddenCall(outcome.answer.mid(end + 1)), SYS_openat);
        QCOMPARE(outcome.ended, ChildOutcome::Ended::Stopped);
    }
}

void ConfinementTest::shouldNameTheCallsThatItStopped()
{
    QCOMPARE(Confinement::callName(SYS_openat), u"openat"_s);
    QCOMPARE(Confinement::callName(-7), u"number -7"_s);
}

// A red PNG whose colour profile is named to retitle a terminal, which libpng quotes as it warns of the
// profile.
QByteArray pngWithAProfileNamed(const QByteArray &name)
{
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // A profile's header with its signature, and no illuminant; then bytes that do not compress, as a
    // profile's do not (libpng takes a stream shorter than a header for none).
    QByteArray profile =
        PictureBombs::bigEndian32(300) + QByteArray(32, '\0') + "acsp" + QByteArray(92, '\0');
    for (int i = 0; profile.size() < 300; ++i)
        profile += char((i * 73 + 11) % 251);
    // After the signature and the header.
    constexpr qsizetype afterHeader = 8 + 12 + 13;
    return png.insert(afterHeader, PictureBombs::pngChunk("iCCP", name + QByteArray(2, '\0') +
                                                                      qCompress(profile).sliced(4)));
}

void ConfinementTest::shouldPassOnWhatAChildWritesEscapedAndBounded_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QString>("passedOn");
    QTest::newRow("a profile named to retitle the terminal")
        << pngWithAProfileNamed("\x1b]2;owned\x07")
        << u"quorvane-image: libpng warning: iCCP: profile '\\x1b]2;owned\\x07'"_s;
    QTest::newRow("a flood of escape sequences") << "QVTRAP\nsay 1000 \x1b]2;owned\x07\x1b[2J\n"_ba
                                                 << u"quorvane-image: \\x1b]2;owned\\x07\\x1b[2J\n"_s;
}

// The decoder process's standard error is the clock's, a terminal perhaps: what a child writes there comes
// through marked as the child's, its escape sequences shown, not obeyed, and no more of it than the bound.
void ConfinementTest::shouldPassOnWhatAChildWritesEscapedAndBounded()
{
    QFETCH(QByteArray, picture);
    QFETCH(QString, passedOn);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"picture"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size());
    file.close();
    // A decoder process of its own, whose standard error is a file of the test's.
    const Descriptor errors(int(::memfd_create("decoder-errors", MFD_CLOEXEC)));
    QVERIFY(errors.isOpen());
    const Descriptor saved(::dup(STDERR_FILENO));
    ::dup2(errors.get(), STDERR_FILENO);
    std::optional<PictureLoader> loader(std::in_place, DecoderProcess::start());
    ::dup2(saved.get(), STDERR_FILENO);
    QVERIFY2(loader->process().isRunning(), qPrintable(loader->process().startError()));
    QImage shown;
    QString error;
    // The words do not stop the picture; they are written before its answer goes.
    QVERIFY2(loader->load(path, window, shown, &error), qPrintable(error));
    loader.reset();
    QByteArray written(64 * 1024, '\0');
    written.resize(
        qsizetype(std::max<ssize_t>(::pread(errors.get(), written.data(), size_t(written.size()), 0), 0)));
    const QString text = QString::fromUtf8(written);
    // Shown escaped, should the test fail: its own output may be a terminal too.
    const QByteArray shownWritten = written.toPercentEncoding(" '\n;:()[]");
    QVERIFY2(text.contains(passedOn), shownWritten.constData());
    QVERIFY2(!written.contains('\x1b') && !written.contains('\x07'), shownWritten.constData());
    for (const QByteArray &line : written.split('\n'))
        QVERIFY2(line.isEmpty() || line.startsWith("quorvane-image: ") || !line.contains("owned"),
                 line.toPercentEncoding(" '").constData());
    // A child's flood, each line 15 bytes as the child writes it: no more than the bound of it, and the line
    // that says where it was cut.
    if (picture.startsWith("QVTRAP")) {
        QVERIFY2(written.count("owned") <= BoundedChild::largestErrorOutput / 15 + 1,
                 qPrintable(QString::number(written.count("owned"))));
        QVERIFY2(text.contains(
                     u"quorvane-image: (cut off after %1 bytes)\n"_s.arg(BoundedChild::largestErrorOutput)),
                 shownWritten.constData());
    }
}

enum class Fault
{
    DecoderKilledWhileIdle,
    DecoderKilledWhileDecoding,
    DecoderStopped,
    WaitingChildKilled,
    WaitingChildKilledAsThePictureComes,
    WaitingChildStopped
};

void ConfinementTest::shouldHealWhenItsDecoderFails_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::newRow("decoder process killed while idle") << Fault::DecoderKilledWhileIdle;
    QTest::newRow("decoder process killed while decoding") << Fault::DecoderKilledWhileDecoding;
    QTest::newRow("decoder process stopped, and pressed for many pictures") << Fault::DecoderStopped;
    QTest::newRow("the child that waits for the next picture killed") << Fault::WaitingChildKilled;
    QTest::newRow("the child that waits killed as the picture comes")
        << Fault::WaitingChildKilledAsThePictureComes;
    QTest::newRow("the child that waits stopped") << Fault::WaitingChildStopped;
}

// Whatever befalls the decoder process or its waiting child, the next picture comes from a new one; the
// one that went is waited for, and what befell it is never told as the picture's fault.
void ConfinementTest::shouldHealWhenItsDecoderFails()
{
    QFETCH(Fault, fault);
    QTemporaryDir dir;
    const QString good = writeTrap(dir, {});
    const qint64 decoder = m_loader.process().pid();
    QImage picture;
    QString error;
    QStringList answers;
    const auto record = [&answers, &picture](bool loaded, const QImage &image, const QString &reason) {
        answers << (loaded ? u"loaded"_s : reason);
        picture = image;
    };
    switch (fault) {
    case Fault::DecoderKilledWhileIdle:
        QCOMPARE(::kill(pid_t(decoder), SIGKILL), 0);
        QVERIFY2(m_loader.load(good, window, picture, &error), qPrintable(error));
        break;
    case Fault::DecoderKilledWhileDecoding:
        // The decoder sleeps 600 ms, then answers: in the new decoder process, where it is tried once more.
        m_loader.request(writeTrap(dir, "sleep 600"), window, this, record);
        QTRY_VERIFY_WITH_TIMEOUT(childrenOf(decoder).size() == 1 &&
                                     confinementOf(childrenOf(decoder).first()).endsWith("Seccomp: 2"),
                                 5000);
        QCOMPARE(::kill(pid_t(decoder), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(answers, QStringList{u"loaded"_s}, 30'000);
        break;
    case Fault::DecoderStopped:
        QCOMPARE(::kill(pid_t(decoder), SIGSTOP), 0);
        for (int press = 0; press < 50; ++press)
            m_loader.request(good, window, this, record);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 60'000);
        QCOMPARE(answers.first(), u"loaded"_s);
        break;
    case Fault::WaitingChildKilled:
    case Fault::WaitingChildKilledAsThePictureComes:
    case Fault::WaitingChildStopped: {
        QList<qint64> waiting;
        QTRY_VERIFY_WITH_TIMEOUT(!(waiting = childrenOf(decoder)).isEmpty(), 5000);
        for (const qint64 child : waiting)
            QCOMPARE(::kill(pid_t(child), fault == Fault::WaitingChildStopped ? SIGSTOP : SIGKILL), 0);
        // Killed, it is a zombie of the decoder process once it has ended; the picture may come before.
        if (fault == Fault::WaitingChildKilled)
            QTRY_VERIFY_WITH_TIMEOUT(procState(waiting.first()) == 'Z', 5000);
        QVERIFY2(m_loader.load(good, window, picture, &error), qPrintable(error));
        QCOMPARE(m_loader.process().pid(), decoder);
        // Replaced and waited for.
        for (const qint64 child : waiting)
            QTRY_COMPARE_WITH_TIMEOUT(procState(child), '\0', 5000);
        break;
    }
    }
    QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::red));
    if (fault == Fault::DecoderKilledWhileIdle || fault == Fault::DecoderKilledWhileDecoding ||
        fault == Fault::DecoderStopped) {
        QVERIFY(m_loader.process().pid() != decoder);
        // Waited for: no zombie of the clock's.
        QCOMPARE(::waitpid(pid_t(decoder), nullptr, WNOHANG), -1);
        QCOMPARE(errno, ECHILD);
    }
    QCOMPARE(childrenOf(::getpid()), QList<qint64>{m_loader.process().pid()});
}

int main(int argc, char *argv[])
{
    // As the clock does: the decoder process first, before the application.
    qputenv("QT_PLUGIN_PATH", TRAP_PLUGIN_PATH);
    DecoderProcess decoder = DecoderProcess::start();
    QCoreApplication app(argc, argv);
    ConfinementTest test(std::move(decoder));
    return QTest::qExec(&test, argc, argv);
}

#include "confinementtest.moc"
