/*
 * Provokes four fallbacks and checks that each logs one line when its category is on and nothing
 * by default. A row holds an action and the beginning of the line it should log. The test runs the
 * action twice through logOf, which swaps in a message handler that gathers lines in a shared
 * list, so an action has to log on every run and not just on its first.
 */
#include "imagereaders/pngrows.h"
#include "picturebombs.h"
#include "sessionbus/sessionbus.h"
#include "storage/replacefile.h"
#include "windowhints/x11windowstate.h"

#include <QBuffer>
#include <QImage>
#include <QLoggingCategory>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <functional>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Kept outside the functions because a message handler is a plain function pointer and cannot
// carry state of its own.
QStringList logged;

void record(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    logged << QString::fromLatin1(context.category) + u": "_s + message;
}

// The messages that action logs, with the category of fallbacks on or off.
QStringList logOf(const std::function<void()> &action, bool shown)
{
    logged.clear();
    QLoggingCategory::setFilterRules(shown ? u"quorvane.*=true"_s : QString());
    const QtMessageHandler previous = qInstallMessageHandler(record);
    action();
    // A failed check inside an action returns from that lambda alone, so the handler and the rules
    // are put back in that case too.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    return logged;
}

} // namespace

class FallbackLogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldSayWhyItFellBackOnlyWhenAsked_data();
    void shouldSayWhyItFellBackOnlyWhenAsked();
};

void FallbackLogTest::shouldSayWhyItFellBackOnlyWhenAsked_data()
{
    QTest::addColumn<std::function<void()>>("action");
    QTest::addColumn<QString>("said");

    // The offscreen platform has no X11 connection.
    QTest::newRow("no X11 connection") << std::function<void()>([] {
        QWindow window;
        setSkipTaskbar(&window);
    }) << u"quorvane.platform: No connection to an X11 server"_s;
    QTest::newRow("no session bus") << std::function<void()>([] {
        // An empty environment names no bus. The address given instead lies below /dev/null, which
        // is no folder, so nothing can listen there.
        QCOMPARE(sessionBusAddress(QProcessEnvironment()), QByteArray("unix:path=/dev/null/no-session-bus"));
    }) << u"quorvane.platform: No session bus"_s;
    QTest::newRow("no list of open files to name an unnamed file through") << std::function<void()>([] {
        QTemporaryDir dir;
        QString error;
        // The last argument is a folder that does not exist, in place of the list of open files.
        // The replacement must still succeed, by other means than the unnamed file.
        QVERIFY2(replaceFile(dir.filePath(u"options.txt"_s), "1=0\r\n", &error, dir.filePath(u"no-proc"_s)),
                 qPrintable(error));
    }) << u"quorvane.platform: An unnamed file cannot be named through"_s;
    QTest::newRow("an interlaced PNG with too many shown rows to keep") << std::function<void()>([] {
        // The shown rows are kept whole: 4000 of 20000 pixels of 16-bit RGBA would keep 640 MB.
        QByteArray bytes = PictureBombs::zeroPng(20000, 5000, 16, 6, true);
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QImage picture;
        // The reader declines the picture with NotHandled and does not count it as broken.
        QCOMPARE(readPngRows(
                     buffer, QSize(4000, 4000), [](const ReadBounds &) {}, picture, nullptr),
                 ReadResult::NotHandled);
    }) << u"quorvane.platform: A PNG picture is not read by rows (its interlaced rows are too many to keep)"_s;
}

void FallbackLogTest::shouldSayWhyItFellBackOnlyWhenAsked()
{
    QFETCH(std::function<void()>, action);
    QFETCH(QString, said);

    const QStringList silent = logOf(action, false);
    QVERIFY2(silent.isEmpty(), qPrintable(silent.join(u'\n')));
    const QStringList shown = logOf(action, true);
    // Exactly one line, so a fallback neither stays silent nor repeats itself. Its beginning alone
    // is compared, which leaves room for details after it.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(said), qPrintable(shown.first()));
}

QTEST_MAIN(FallbackLogTest)
#include "fallbacklogtest.moc"
