/*
 * Calls setSkipTaskbar() twice without an X11 connection, first under the default logging rules
 * and then with the quorvane categories switched on. record() gathers the messages in a shared
 * list, which must still be empty after the first call for the count after the second to hold.
 */
#include "platform/x11windowstate.h"

#include <QLoggingCategory>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

QStringList logged;

void record(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    logged << QString::fromLatin1(context.category) + u": "_s + message;
}

} // namespace

class PlatformLoggingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldSayWhyItFellBackOnlyWhenAsked();
};

void PlatformLoggingTest::shouldSayWhyItFellBackOnlyWhenAsked()
{
    // The offscreen platform has no X11 connection, so the taskbar hint cannot be set.
    QWidget window;
    const QtMessageHandler previous = qInstallMessageHandler(record);
    setSkipTaskbar(&window);
    QVERIFY2(logged.isEmpty(), qPrintable(logged.join(u'\n')));

    QLoggingCategory::setFilterRules(u"quorvane.*=true"_s);
    setSkipTaskbar(&window);
    // The earlier handler returns before the checks, so a failing one cannot leave record()
    // installed.
    qInstallMessageHandler(previous);
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().startsWith(u"quorvane.platform: No connection to an X11 server"_s),
             qPrintable(logged.first()));
}

QTEST_MAIN(PlatformLoggingTest)
#include "platformloggingtest.moc"
