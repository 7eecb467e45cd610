#include "time/clocktimewriter.h"

#include "time/timetext.h"

#include <QTest>
#include <QTime>

using namespace Qt::StringLiterals;

class ClockTimeWriterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldWriteWhatTheLocaleWrites_data();
    void shouldWriteWhatTheLocaleWrites();
};

// Formats of every kind the clock shows: a day period before or after, words, one-digit fields, the
// locale's own digits, a quoted word; and, written by the locale each time, one with milliseconds.
void ClockTimeWriterTest::shouldWriteWhatTheLocaleWrites_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("format");
    for (const QString &name : {u"en_US"_s, u"de_DE"_s, u"ko_KR"_s, u"th_TH"_s, u"as_IN"_s, u"ar_EG"_s,
                                u"fa_IR"_s, u"my_MM"_s, u"nds_DE"_s, u"fr_CA"_s, u"yo_NG"_s, u"zh_TW"_s}) {
        const QLocale locale(name);
        QTest::addRow("%s, long", qPrintable(name)) << name << clockTimeFormat(locale);
        QTest::addRow("%s, compact", qPrintable(name)) << name << compactClockTimeFormat(locale);
    }
    QTest::newRow("one-digit seconds beside the minutes") << u"en_US"_s << u"h:ms AP"_s;
    QTest::newRow("milliseconds") << u"en_US"_s << u"HH:mm:ss.zzz"_s;
}

void ClockTimeWriterTest::shouldWriteWhatTheLocaleWrites()
{
    QFETCH(QString, locale);
    QFETCH(QString, format);
    const QLocale inLocale(locale);
    ClockTimeWriter writer(inLocale, format);
    // Every second of the hours about midnight and noon in turn, then the day in steps of 37 seconds,
    // which meets every second of the minute and jumps from one minute to another out of order.
    QList<QTime> times;
    for (int second = 0; second < 3600; ++second)
        times << QTime(23, 0).addSecs(second) << QTime(11, 30).addSecs(second);
    for (int second = 0; second < 24 * 3600; second += 37)
        times << QTime(0, 0).addSecs(second).addMSecs(second % 1000);
    for (const QTime &time : std::as_const(times)) {
        const QString expected = inLocale.toString(time, format);
        if (writer.textOf(time) != expected)
            QFAIL(qPrintable(u"%1: %2 instead of %3"_s.arg(time.toString(u"HH:mm:ss.zzz"_s),
                                                           writer.textOf(time), expected)));
    }
}

QTEST_GUILESS_MAIN(ClockTimeWriterTest)
#include "clocktimewritertest.moc"
