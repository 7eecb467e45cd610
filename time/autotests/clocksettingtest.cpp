/*
 * Checks what settingForTime and settingForDate make of typed text: the signed difference from now
 * to the moment meant, or a refusal in words. Both share one table, whose date column picks the
 * function. Differences are real elapsed time, so a change to summer time shows in them.
 */
#include "time/clocksetting.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Lets Qt Test carry the optional as the type of a column.
Q_DECLARE_METATYPE(std::optional<std::chrono::milliseconds>)

class ClockSettingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shouldAskForTheDifferenceOrRefuse_data();
    void shouldAskForTheDifferenceOrRefuse();
};

// Each row has either a difference or a refusal, never both.
void ClockSettingTest::shouldAskForTheDifferenceOrRefuse_data()
{
    QTest::addColumn<bool>("date");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<std::chrono::milliseconds>>("difference");
    QTest::addColumn<QString>("refusal");
    const QLocale gb(u"en_GB"_s);
    // The 9 s and 250 ms show whether a setting counts the parts of the time that were not typed.
    const QDateTime now(QDate(2026, 12, 22), QTime(14, 5, 9, 250), QTimeZone("Europe/Berlin"));
    // Clocks in Berlin go from 02:00 straight to 03:00 on this day.
    const QDateTime springDay(QDate(2026, 3, 29), QTime(10, 0), QTimeZone("Europe/Berlin"));
    const QString timeFormat = u"Incorrect Time Format (please use HH:MM)"_s;
    const QString dateFormat = u"Incorrect Date Format (please use DD/MM/YYYY)"_s;
    const auto none = std::optional<std::chrono::milliseconds>();
    const auto by = [](std::chrono::milliseconds difference) {
        return std::optional<std::chrono::milliseconds>(difference);
    };

    // 07:30 means 07:30:00.000, so the way back from 14:05:09.250 is 6 h 35 min and the 9.250 s on
    // top.
    QTest::newRow("an earlier time today")
        << false << gb << now << u"07:30"_s << by(-(6h + 35min + 9s + 250ms)) << QString();
    QTest::newRow("midnight") << false << gb << now << u"00:00"_s << by(-(14h + 5min + 9s + 250ms))
                              << QString();
    // From 14:05:09.250 to 14:05:10.000 is 750 ms.
    QTest::newRow("with seconds") << false << gb << now << u"14:05:10"_s << by(750ms) << QString();
    QTest::newRow("the empty time") << false << gb << now << QString() << none << timeFormat;
    QTest::newRow("text that is no time") << false << gb << now << u"half past"_s << none << timeFormat;
    // A skipped time is refused, not moved to a neighbouring hour that the user did not type.
    QTest::newRow("a time that the zone skips")
        << false << gb << springDay << u"02:30"_s << none
        << u"The clock was not set, and the system was not asked to: 29/03/2026 02:30:00 does not exist in "
           u"this time zone, whose clocks skip it (as when summer time begins). Choose another time."_s;
    // 03:30 exists, and both it and 10:00 are summer time, so the difference is the plain 6 h 30
    // min.
    QTest::newRow("just after the skipped hour")
        << false << gb << springDay << u"03:30"_s << by(-(6h + 30min)) << QString();
    // Nine whole days: the new date keeps 14:05:09.250 to the millisecond.
    QTest::newRow("a date keeps the time of day")
        << true << gb << now << u"31/12/2026"_s << by(9 * 24h) << QString();
    QTest::newRow("an ISO date") << true << gb << now << u"2027-01-02"_s << by(11 * 24h) << QString();
    // Noon on the 28th is 11:00 UTC and noon on the 29th is 10:00 UTC, so a day later on the clock
    // is only 23 h.
    QTest::newRow("across the change to summer time")
        << true << gb << QDateTime(QDate(2026, 3, 28), QTime(12, 0), QTimeZone("Europe/Berlin"))
        << u"29/03/2026"_s << by(23h) << QString();
    QTest::newRow("a day that no month has") << true << gb << now << u"31/02/2026"_s << none << dateFormat;
    QTest::newRow("the empty date") << true << gb << now << QString() << none << dateFormat;
    // The date itself is fine, but the time of day it keeps, 02:30, falls in the skipped hour.
    QTest::newRow("a date whose time of day the zone skips")
        << true << gb << QDateTime(QDate(2026, 3, 28), QTime(2, 30), QTimeZone("Europe/Berlin"))
        << u"29/03/2026"_s << none
        << u"The clock was not set, and the system was not asked to: 29/03/2026 02:30:00 does not exist in "
           u"this time zone, whose clocks skip it (as when summer time begins). Choose another time."_s;
}

void ClockSettingTest::shouldAskForTheDifferenceOrRefuse()
{
    QFETCH(bool, date);
    QFETCH(QLocale, locale);
    QFETCH(QDateTime, now);
    QFETCH(QString, text);
    QFETCH(std::optional<std::chrono::milliseconds>, difference);
    QFETCH(QString, refusal);

    const ClockSetting setting = date ? settingForDate(locale, now, text) : settingForTime(locale, now, text);
    // Compared first, because a failed QCOMPARE leaves the test: the difference is never read from
    // an empty setting.
    QCOMPARE(setting.difference.has_value(), difference.has_value());
    if (difference)
        QCOMPARE(setting.difference->count(), difference->count());
    QCOMPARE(setting.refusal, refusal);
}

QTEST_GUILESS_MAIN(ClockSettingTest)
#include "clocksettingtest.moc"
