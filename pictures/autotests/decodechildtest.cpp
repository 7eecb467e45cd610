#include "pictures/decodechild.h"

#include "pictures/picturereader.h"

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::function<bool(QImage &, QString *)>)

namespace {

using Decode = std::function<bool(QImage &, QString *)>;

const QSize window(250, 200);

// The number of open descriptors, or -1 and why it cannot be known.
int openDescriptors(QString *unknownBecause)
{
    DIR *const folder = ::opendir("/proc/self/fd");
    if (!folder) {
        *unknownBecause = u"/proc/self/fd cannot be read: "_s + QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    int count = 0;
    while (::readdir(folder))
        ++count;
    ::closedir(folder);
    return count;
}

// The standard error goes nowhere while it lives: the tests below make a lot of warnings.
class QuietStandardError
{
public:
    QuietStandardError()
        : m_saved(::dup(STDERR_FILENO))
    {
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(nowhere, STDERR_FILENO);
        ::close(nowhere);
    }
    ~QuietStandardError()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    int m_saved;
};

} // namespace

class DecodeChildTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldCostTheCallerOnlyTheReason_data();
    void shouldCostTheCallerOnlyTheReason();
    void shouldBringBackThePictureWhole();
    void shouldDecodeWhileAnotherThreadLogs();
};

void DecodeChildTest::shouldCostTheCallerOnlyTheReason_data()
{
    QTest::addColumn<Decode>("decode");
    QTest::addColumn<QString>("reason");

    QTest::newRow("the decoder refuses") << Decode([](QImage &, QString *error) {
        *error = u"Not a picture."_s;
        return false;
    }) << u"Not a picture."_s;
    QTest::newRow("the decoder crashes") << Decode([](QImage &, QString *) {
        std::raise(SIGSEGV);
        return false;
    }) << u"The picture's decoder failed"_s;
    QTest::newRow("the decoder spins") << Decode([](QImage &, QString *) {
        volatile quint64 turns = 0;
        for (;;) {
            const quint64 next = turns + 1;
            turns = next;
        }
        return false;
        // On a busy machine the clock's deadline may come before the child's processor limit.
    }) << u"Reading the picture took "_s;
    QTest::newRow("the decoder waits for ever, deaf to alarms") << Decode([](QImage &, QString *) {
        std::signal(SIGALRM, SIG_IGN);
        for (;;)
            ::pause();
        return false;
    }) << u"Reading the picture took longer than 1500 ms."_s;
    QTest::newRow("the decoder takes all the memory it can") << Decode([](QImage &, QString *) {
        QList<QByteArray> kept;
        for (;;)
            kept.append(QByteArray(64 << 20, 'x'));
        return false;
    }) << u"The picture's decoder ran out of its 512 MB of memory."_s;
    QTest::newRow("the decoder throws")
        << Decode([](QImage &, QString *) -> bool { throw std::runtime_error("broken"); })
        << u"The picture's decoder broke off."_s;
    QTest::newRow("the picture is larger than the window") << Decode([](QImage &picture, QString *) {
        picture = QImage(window + QSize(1, 0), QImage::Format_RGB32);
        picture.fill(Qt::red);
        return true;
    }) << u"The picture's decoder gave no answer."_s;
}

void DecodeChildTest::shouldCostTheCallerOnlyTheReason()
{
    QFETCH(Decode, decode);
    QFETCH(QString, reason);
#ifdef QUORVANE_SANITIZED
    // Their run-time reserves address space of its own, and turns a crash into an exit of its own.
    const QByteArray row = QTest::currentDataTag();
    if (row.contains("memory") || row.contains("crash"))
        QSKIP("The sanitizers' run-time handles this itself.");
#endif

    QString unknownBecause;
    const int descriptors = openDescriptors(&unknownBecause);
    QImage picture(10, 10, QImage::Format_RGB32);
    QString error;
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!decodeInChild(decode, -1, window, DecodeBounds(), picture, &error));
    QVERIFY2(error.startsWith(reason), qPrintable(error));
    // The caller waits at most the deadline, keeps its picture, and is left with no child and no file.
    QVERIFY2(elapsed.elapsed() < 2500, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(picture.size(), QSize(10, 10));
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
    if (descriptors < 0)
        QSKIP(qPrintable(u"the descriptors that the child may leave open are not counted: "_s +
                         unknownBecause));
    QCOMPARE(openDescriptors(&unknownBecause), descriptors);
}

void DecodeChildTest::shouldBringBackThePictureWhole()
{
    QImage sent(window, QImage::Format_ARGB32);
    for (int y = 0; y < sent.height(); ++y) {
        for (int x = 0; x < sent.width(); ++x)
            sent.setPixel(x, y, qRgba(x, y, x ^ y, (x + y) & 0xFF));
    }
    QImage picture;
    QString error;
    QVERIFY2(decodeInChild(
                 [&sent](QImage &decoded, QString *) {
                     decoded = sent;
                     return true;
                 },
                 -1, window, DecodeBounds(), picture, &error),
             qPrintable(error));
    QCOMPARE(picture.format(), sent.format());
    QCOMPARE(picture, sent);
}

void DecodeChildTest::shouldDecodeWhileAnotherThreadLogs()
{
    // Another thread of the program may hold Qt's logging lock at the moment of the fork; a child that
    // then logs through Qt (a damaged JPEG makes libjpeg warn) must not wait for it for ever.
#ifdef QUORVANE_SANITIZED
    // The sanitizers' allocator takes locks of its own that it does not make safe across a fork.
    QSKIP("The sanitizers' allocator is not safe across a fork while another thread allocates.");
#endif
    const QuietStandardError quiet;
    std::atomic<bool> stop = false;
    std::unique_ptr<QThread> noise(QThread::create([&stop] {
        while (!stop)
            qWarning("noise from another thread");
    }));
    noise->start();
    int refused = 0;
    QString lastError;
    for (int i = 0; i < 200; ++i) {
        QImage picture;
        QString error;
        if (!readPicture(QStringLiteral(PICTURES_DIR "/truncated.jpg"), window, picture, &error) &&
            error.contains(u"longer than"_s)) {
            ++refused;
            lastError = error;
        }
    }
    stop = true;
    noise->wait();
    QVERIFY2(refused == 0, qPrintable(u"%1 of 200 timed out: %2"_s.arg(refused).arg(lastError)));
}

QTEST_GUILESS_MAIN(DecodeChildTest)
#include "decodechildtest.moc"
