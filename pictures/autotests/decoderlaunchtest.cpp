// The decoder program started on a thread of its own gets what the clock's thread had when it asked: that
// environment, not the variables that the clock sets meanwhile, and the processor given for the clock,
// not the one of the thread that starts it.

#include "pictures/decoderlaunch.h"

#include <QFile>
#include <QTest>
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

} // namespace

class DecoderLaunchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldStartWithTheEnvironmentOfTheAskingThread();
    void shouldTellTheDecoderTheProcessorGivenForTheClock();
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

QTEST_GUILESS_MAIN(DecoderLaunchTest)
#include "decoderlaunchtest.moc"
