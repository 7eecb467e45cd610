// The decoder process's serve loop, as the clock uses it: requests that waited while it could not read
// cost it nothing but the latest one's decode. Run as the first process of a PID namespace of its own
// (tests/own-pid-namespace), where the last process id given out counts every fork of the decoder process.

#include "pictures/pictureloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QSize window(250, 200);

QByteArray procFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The last process id that the kernel gave out in this PID namespace.
qint64 lastProcessId()
{
    return procFile(u"/proc/sys/kernel/ns_last_pid"_s).trimmed().toLongLong();
}

QList<qint64> childrenOf(qint64 parent)
{
    QList<qint64> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        const QByteArray text = procFile(u"/proc/"_s + entry + u"/stat"_s);
        if (entry.toLongLong() <= 0 || text.isEmpty())
            continue;
        // The command's name, in brackets, may hold blanks: the parent is the second field after it.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toLongLong() == parent)
            children << entry.toLongLong();
    }
    return children;
}

// Whether the decoder process's one child is the one that waits for the next request: it has taken none
// yet, so it still may make processes (it may not once it has taken one).
bool waitsWithItsNextChild(qint64 decoder)
{
    const QList<qint64> children = childrenOf(decoder);
    return children.size() == 1 &&
           !procFile(u"/proc/%1/limits"_s.arg(children.first())).simplified().contains("Max processes 0 0");
}

} // namespace

class DecoderProcessTest : public QObject
{
    Q_OBJECT

public:
    explicit DecoderProcessTest(DecoderProcess process)
        : m_loader(std::move(process))
    {}

private Q_SLOTS:
    void shouldDecodeOnlyTheLatestOfTheRequestsThatWaited();

private:
    PictureLoader m_loader;
};

// A decoder process stopped (SIGSTOP, or frozen) while the user pressed "Set" again and again: once it
// goes on, it forks no child for the requests that are stale, and decodes the latest only.
void DecoderProcessTest::shouldDecodeOnlyTheLatestOfTheRequestsThatWaited()
{
    if (::getpid() != 1)
        QSKIP(qPrintable(
            u"not the first process of a PID namespace of its own, so its forks are not counted: "_s +
            qEnvironmentVariable("QUORVANE_PID_NAMESPACE_REFUSAL",
                                 u"run it through tests/own-pid-namespace"_s)));
    QVERIFY2(m_loader.process().isRunning(), qPrintable(m_loader.process().startError()));
    QTemporaryDir dir;
    const QString good = dir.filePath(u"red.png"_s);
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(good));
    QImage picture;
    QString error;
    QVERIFY2(m_loader.load(good, window, picture, &error), qPrintable(error));
    const qint64 decoder = m_loader.process().pid();
    QTRY_VERIFY_WITH_TIMEOUT(waitsWithItsNextChild(decoder), 5000);
    const qint64 before = lastProcessId();
    QVERIFY(before > 0);

    constexpr int presses = 20;
    QCOMPARE(::kill(pid_t(decoder), SIGSTOP), 0);
    QStringList answers;
    for (int press = 0; press < presses; ++press)
        m_loader.request(good, window, this, [&answers](bool loaded, const QImage &, const QString &reason) {
            answers << (loaded ? u"loaded"_s : reason);
        });
    QCOMPARE(::kill(pid_t(decoder), SIGCONT), 0);
    QTRY_COMPARE_WITH_TIMEOUT(answers, QStringList{u"loaded"_s}, 30'000);
    QCOMPARE(m_loader.process().pid(), decoder);
    // The child that waited decoded the latest; one more is forked for the next request, and that is all.
    QTRY_VERIFY_WITH_TIMEOUT(waitsWithItsNextChild(decoder), 5000);
    QCOMPARE(lastProcessId() - before, 1);
}

int main(int argc, char *argv[])
{
    // As the clock does: the decoder process first, before the application.
    DecoderProcess decoder = DecoderProcess::start();
    QCoreApplication app(argc, argv);
    DecoderProcessTest test(std::move(decoder));
    return QTest::qExec(&test, argc, argv);
}

#include "decoderprocesstest.moc"
