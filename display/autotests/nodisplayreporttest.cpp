#include "display/nodisplayreport.h"

#include <QLoggingCategory>
#include <QTest>

using namespace Qt::StringLiterals;

// What a start prints where Qt fails for want of a display is tried on the real program
// (tests/e2e/nodisplay.sh); here, that Qt's messages of a start that succeeds still reach the user.
class NoDisplayReportTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldPassHeldMessagesOnWhenItEnds();
};

namespace {

QStringList &seen()
{
    static QStringList messages;
    return messages;
}

void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    seen() << u"%1 %2 %3"_s.arg(int(type)).arg(QString::fromLatin1(context.category), text);
}

Q_LOGGING_CATEGORY(lcTried, "quorvane.tried")

} // namespace

void NoDisplayReportTest::shouldPassHeldMessagesOnWhenItEnds()
{
    const QtMessageHandler before = qInstallMessageHandler(&record);
    {
        const NoDisplayReport report(QProcessEnvironment(), QByteArray("offscreen"), "test");
        qWarning("first");
        qCWarning(lcTried, "second");
        QVERIFY(seen().isEmpty());
    }
    qWarning("after");
    qInstallMessageHandler(before);
    QCOMPARE(seen(), (QStringList{u"%1 default first"_s.arg(int(QtWarningMsg)),
                                  u"%1 quorvane.tried second"_s.arg(int(QtWarningMsg)),
                                  u"%1 default after"_s.arg(int(QtWarningMsg))}));
}

QTEST_GUILESS_MAIN(NoDisplayReportTest)
#include "nodisplayreporttest.moc"
