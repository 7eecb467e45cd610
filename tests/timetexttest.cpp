/*
 * Checks that clockTimeText writes a time of day in the manner of the given locale, with its
 * seconds and without a time zone.
 */
#include "platform/timetext.h"

#include <QLocale>
#include <QTest>
#include <QTime>

using namespace Qt::StringLiterals;

class TimeTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldShowTheClockTimeWithSecondsAndNoZone_data();
    void shouldShowTheClockTimeWithSecondsAndNoZone();
};

void TimeTextTest::shouldShowTheClockTimeWithSecondsAndNoZone_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("C") << u"C"_s << u"14:05:09"_s;
    QTest::newRow("en_US") << u"en_US"_s << u"2:05:09 PM"_s;
    QTest::newRow("en_GB") << u"en_GB"_s << u"14:05:09"_s;
    QTest::newRow("de_DE") << u"de_DE"_s << u"14:05:09"_s;
    QTest::newRow("ja_JP") << u"ja_JP"_s << u"14時05分09秒"_s;
}

void TimeTextTest::shouldShowTheClockTimeWithSecondsAndNoZone()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    // The hour 14 tells a 24-hour clock from a 12-hour one, where it becomes 2 PM, and the single
    // digits 5 and 9 show that minutes and seconds are padded.
    QCOMPARE(clockTimeText(QLocale(locale), QTime(14, 5, 9)), text);
}

QTEST_GUILESS_MAIN(TimeTextTest)
#include "timetexttest.moc"
