// The decoder program started on a thread of its own gets what the clock's thread had when it asked: that
// environment, not the variables that the clock sets meanwhile, and the processor given for the clock,
// not the one of the thread that starts it; and it runs for as long as the launch, though the kernel
// sends its death signal when the thread that started it ends.

#include "pictures/decoderlaunch.h"

#include <QFile>
#include <QTest>
#include <memory>
#include <sched.h>

namespace {

// The strings of /proc/PID/NAME, which the kernel separates with NUL.
QByteArrayList processStrings(pid_t pid, const QString &name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = file.readAll();
    if (all.endsWith('\0'))
        all.chop(1);
    return all.split('\0');
}

// Whether process has its program's arguments and environment: posix_spawn returns while the kernel
// still lays them out.
bool laidOut(pid_t process)
{
    return !processStrings(process, QStringLiteral("cmdline")).value(0).isEmpty();
}

// Whether process runs, a zombie counting as ended.
bool runs(pid_t process)
{
    const QByteArray stat = processStrings(process, QStringLiteral("stat")).value(0);
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && stat.size() > end + 2 && stat.at(end + 2) != 'Z';
}

} // namespace

class DecoderLaunchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldStartWithTheEnvironmentOfTheAskingThread();
    void shouldTellTheDecoderTheProcessorGivenForTheClock();
    void shouldKeepTheDecoderForAsLongAsTheLaunch();
};

void DecoderLaunchTest::shouldStartWithTheEnvironmentOfTheAskingThread()
{
    qputenv("QUORVANE_BEFORE_LAUNCH", "kept");
    DecoderLaunch launch;
    // What the clock sets next, while the decoder program starts.
    qunsetenv("QUORVANE_BEFORE_LAUNCH");
    qputenv("QUORVANE_AFTER_LAUNCH", "set");
    const DecoderProcess decoder = launch.take();
    qunsetenv("QUORVANE_AFTER_LAUNCH");
    QVERIFY2(decoder.isRunning(), qPrintable(decoder.startError()));
    QTRY_VERIFY(laidOut(decoder.pid()));
    const QByteArrayList environment = processStrings(decoder.pid(), QStringLiteral("environ"));
    QVERIFY(environment.contains("QUORVANE_BEFORE_LAUNCH=kept"));
    QVERIFY(!environment.contains("QUORVANE_AFTER_LAUNCH=set"));
}

void DecoderLaunchTest::shouldTellTheDecoderTheProcessorGivenForTheClock()
{
    DecoderProcess::Surroundings surroundings = DecoderProcess::Surroundings::ofThisThread();
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QVERIFY(::sched_getaffinity(0, sizeof allowed, &allowed) == 0);
    // A processor that this thread is not on, so that the argument can only be the one given.
    int other = -1;
    for (int processor = 0; processor < CPU_SETSIZE && other < 0; ++processor) {
        if (CPU_ISSET(processor, &allowed) && processor != ::sched_getcpu())
            other = processor;
    }
    if (other < 0)
        QSKIP("This test runs on one processor only.");
    surroundings.clockProcessor = other;
    const DecoderProcess decoder = DecoderProcess::start(surroundings);
    QVERIFY2(decoder.isRunning(), qPrintable(decoder.startError()));
    QTRY_VERIFY(laidOut(decoder.pid()));
    const QByteArrayList arguments = processStrings(decoder.pid(), QStringLiteral("cmdline"));
    QCOMPARE(arguments.size(), 3);
    QCOMPARE(arguments.at(2), QByteArray::number(other));
}

void DecoderLaunchTest::shouldKeepTheDecoderForAsLongAsTheLaunch()
{
    auto launch = std::make_unique<DecoderLaunch>();
    const DecoderProcess decoder = launch->take();
    QVERIFY2(decoder.isRunning(), qPrintable(decoder.startError()));
    // The decoder names itself once it has asked for its death signal.
    QTRY_COMPARE(processStrings(decoder.pid(), QStringLiteral("comm")).value(0).trimmed(),
                 QByteArray("quorvane-decode"));
    QVERIFY(runs(decoder.pid()));
    // The starting thread ends with the launch, as with the clock, and the decoder with it.
    launch.reset();
    QTRY_VERIFY(!runs(decoder.pid()));
}

QTEST_GUILESS_MAIN(DecoderLaunchTest)
#include "decoderlaunchtest.moc"
