/*
 * Checks the way from a typed time or date to the moment that the clock is set to.
 * settingForTime() and settingForDate() turn the text into a ClockSetting, which holds either a
 * difference from now or a refusal to show; momentToSet() adds that difference to the moment of
 * the press, and differenceTo() works out what is left of it when the request goes. Each step is
 * fed from a table of rows. The current moment is a column or a constant in them, so no result
 * depends on the day or the zone of the machine that runs the tests.
 */
#include "time/clocksetting.h"

#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// A test table stores its columns by metatype, and both of these types are columns below.
Q_DECLARE_METATYPE(std::optional<std::chrono::milliseconds>)
Q_DECLARE_METATYPE(ClockSetting)

class ClockSettingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the table of a test by name: the slot with the same name plus _data runs
    // first. Renaming only one of the two leaves the test without its rows.
    void shouldAskForTheDifferenceOrRefuse_data();
    void shouldAskForTheDifferenceOrRefuse();
    void shouldNeverGuessADateThatReadsTwoWays_data();
    void shouldNeverGuessADateThatReadsTwoWays();
    void shouldFixTheMomentAtThePressAndAskNothingForNoChange_data();
    void shouldFixTheMomentAtThePressAndAskNothingForNoChange();
};

// In each row either a difference or a refusal is expected, never both.
void ClockSettingTest::shouldAskForTheDifferenceOrRefuse_data()
{
    // True sends the text to settingForDate(), false to settingForTime().
    QTest::addColumn<bool>("date");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<std::chrono::milliseconds>>("difference");
    QTest::addColumn<QString>("refusal");
    const QLocale gb(u"en_GB"_s);
    // The 250 ms are there on purpose: a typed time means the start of its second, so they must
    // show in the difference, while a typed date keeps them. From 14:05:09.250 to 07:30 is 6 h 35
    // min 9.250 s back.
    const QDateTime now(QDate(2026, 12, 22), QTime(14, 5, 9, 250), QTimeZone("Europe/Berlin"));
    // Clocks in Berlin go from 02:00 straight to 03:00 on this day.
    const QDateTime springDay(QDate(2026, 3, 29), QTime(10, 0), QTimeZone("Europe/Berlin"));
    const QString timeFormat = u"Incorrect Time Format (please use HH:MM)"_s;
    const QString dateFormat = u"Incorrect Date Format (please use DD/MM/YYYY)"_s;
    // The type is spelt out here and in by(), since a value streamed into a row must have exactly
    // the type of its column.
    const auto none = std::optional<std::chrono::milliseconds>();
    const auto by = [](std::chrono::milliseconds difference) {
        return std::optional<std::chrono::milliseconds>(difference);
    };

    QTest::newRow("an earlier time today")
        << false << gb << now << u"07:30"_s << by(-(6h + 35min + 9s + 250ms)) << QString();
    // Midnight is the one that began today, 14 h 5 min 9.250 s back, not the one to come.
    QTest::newRow("midnight") << false << gb << now << u"00:00"_s << by(-(14h + 5min + 9s + 250ms))
                              << QString();
    QTest::newRow("with seconds") << false << gb << now << u"14:05:10"_s << by(750ms) << QString();
    QTest::newRow("the empty time") << false << gb << now << QString() << none << timeFormat;
    QTest::newRow("text that is no time") << false << gb << now << u"half past"_s << none << timeFormat;
    // 02:30 lies in the hour that is left out, so it is refused with a reason of its own instead
    // of being moved to a time nearby.
    QTest::newRow("a time that the zone skips")
        << false << gb << springDay << u"02:30"_s << none
        << u"The clock was not set, and the system was not asked to: 29/03/2026 02:30:00 does not exist in "
           u"this time zone, whose clocks skip it (as when summer time begins). Choose another time."_s;
    // Both 10:00 and 03:30 are summer time, so the skipped hour does not enter into the
    // difference.
    QTest::newRow("just after the skipped hour")
        << false << gb << springDay << u"03:30"_s << by(-(6h + 30min)) << QString();
    // From the 22nd to the 31st is nine days, with no change of the zone's clocks between them.
    QTest::newRow("a date keeps the time of day")
        << true << gb << now << u"31/12/2026"_s << by(9 * 24h) << QString();
    // The ISO form is taken as well as the locale's own DD/MM/YYYY.
    QTest::newRow("an ISO date") << true << gb << now << u"2027-01-02"_s << by(11 * 24h) << QString();
    // Noon on the 28th is 11:00 UTC and noon on the 29th is 10:00 UTC, so keeping the time of day
    // takes 23 hours, not 24.
    QTest::newRow("across the change to summer time")
        << true << gb << QDateTime(QDate(2026, 3, 28), QTime(12, 0), QTimeZone("Europe/Berlin"))
        << u"29/03/2026"_s << by(23h) << QString();
    // The day is refused, not carried over into March.
    QTest::newRow("a day that no month has") << true << gb << now << u"31/02/2026"_s << none << dateFormat;
    QTest::newRow("the empty date") << true << gb << now << QString() << none << dateFormat;
    // The date alone is good, but the 02:30 kept from now does not exist on it.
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
    // A failed QCOMPARE leaves the test, so past this line both sides have a difference or neither
    // has, and reading setting.difference below is sound.
    QCOMPARE(setting.difference.has_value(), difference.has_value());
    if (difference)
        QCOMPARE(setting.difference->count(), difference->count());
    QCOMPARE(setting.refusal, refusal);
}

// An invalid date in a row means that a refusal is expected. The rows set locales that write the
// month first, the day first and the year first against texts that fit one order, two or none.
void ClockSettingTest::shouldNeverGuessADateThatReadsTwoWays_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("refusal");

    // The reading in the locale's own order comes first, in words and in ISO form. The six texts
    // go in with a single arg() call, so nothing inside one of them can be taken for the place of
    // another.
    const auto twoWays = [](const QString &text, const QString &one, const QString &other, const QString &own,
                            const QString &oneIso, const QString &otherIso) {
        return u"The clock was not set: %1 can mean %2 or %3. This locale reads dates as %4; type the date "
               u"as "
               u"%5 or %6 (YYYY-MM-DD), which reads only one way."_s.arg(text, one, other, own, oneIso,
                                                                         otherIso);
    };
    // Month first.
    QTest::newRow("en_US 03/01: March or January")
        << u"en_US"_s << u"03/01/2027"_s << QDate()
        << twoWays(u"03/01/2027"_s, u"Monday, March 1, 2027 (read as MM/DD/YYYY)"_s,
                   u"Sunday, January 3, 2027 (read as DD/MM/YYYY)"_s, u"MM/DD/YYYY"_s, u"2027-03-01"_s,
                   u"2027-01-03"_s);
    // Both numbers are at most 12, so both orders give a real date and the user has to choose.
    QTest::newRow("en_US 12/11: December or November")
        << u"en_US"_s << u"12/11/2027"_s << QDate()
        << twoWays(u"12/11/2027"_s, u"Saturday, December 11, 2027 (read as MM/DD/YYYY)"_s,
                   u"Friday, November 12, 2027 (read as DD/MM/YYYY)"_s, u"MM/DD/YYYY"_s, u"2027-12-11"_s,
                   u"2027-11-12"_s);
    // There is no month 13, so only day first is left, and it is taken although this locale puts
    // the month first.
    QTest::newRow("en_US day 13 first reads one way")
        << u"en_US"_s << u"13/01/2027"_s << QDate(2027, 1, 13) << QString();
    QTest::newRow("en_US day 13 second reads one way")
        << u"en_US"_s << u"01/13/2027"_s << QDate(2027, 1, 13) << QString();
    // Neither order gives a date: there is no month 31 and no 31 February. The refusal then names
    // the locale's order alone.
    QTest::newRow("en_US no date: the locale's order")
        << u"en_US"_s << u"31/02/2027"_s << QDate() << u"Incorrect Date Format (please use MM/DD/YYYY)"_s;
    // Day first: the message that it has always had.
    for (const QString &locale : {u"en_GB"_s, u"fr_FR"_s}) {
        // 03/01 would read two ways here too, but a day-first locale takes its own order without
        // asking.
        QTest::addRow("%s 03/01", qPrintable(locale))
            << locale << u"03/01/2027"_s << QDate(2027, 1, 3) << QString();
        QTest::addRow("%s 13/01", qPrintable(locale))
            << locale << u"13/01/2027"_s << QDate(2027, 1, 13) << QString();
        // Unlike en_US, these locales do not fall back on the other order: 01/13 is refused and
        // not read as 13 January.
        QTest::addRow("%s no date", qPrintable(locale))
            << locale << u"01/13/2027"_s << QDate() << u"Incorrect Date Format (please use DD/MM/YYYY)"_s;
    }
    QTest::newRow("de_DE 03.01") << u"de_DE"_s << u"03.01.2027"_s << QDate(2027, 1, 3) << QString();
    QTest::newRow("de_DE no date") << u"de_DE"_s << u"01.13.2027"_s << QDate()
                                   << u"Incorrect Date Format (please use DD/MM/YYYY)"_s;
    // Year first.
    QTest::newRow("ja_JP 2027/01/03") << u"ja_JP"_s << u"2027/01/03"_s << QDate(2027, 1, 3) << QString();
    QTest::newRow("ja_JP 2027/01/13") << u"ja_JP"_s << u"2027/01/13"_s << QDate(2027, 1, 13) << QString();
    QTest::newRow("ja_JP no date") << u"ja_JP"_s << u"2027/13/01"_s << QDate()
                                   << u"Incorrect Date Format (please use YYYY/MM/DD)"_s;
    // The year 27 must come out as 2027, not 1927.
    QTest::newRow("ko_KR two-digit year 27. 1. 3.")
        << u"ko_KR"_s << u"27. 1. 3."_s << QDate(2027, 1, 3) << QString();
    QTest::newRow("ko_KR two-digit year 27. 1. 13.")
        << u"ko_KR"_s << u"27. 1. 13."_s << QDate(2027, 1, 13) << QString();
    // With the year first, the 13 stands where the month belongs, and no other order is tried.
    QTest::newRow("ko_KR no date") << u"ko_KR"_s << u"27. 13. 1."_s << QDate()
                                   << u"Incorrect Date Format (please use YYYY. MM. DD.)"_s;
}

void ClockSettingTest::shouldNeverGuessADateThatReadsTwoWays()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QFETCH(QString, refusal);

    // Noon in UTC has no skipped hours, so every accepted date is a whole number of days away: 3
    // January is 24 hours on.
    const QDateTime now(QDate(2027, 1, 2), QTime(12, 0), QTimeZone::utc());
    const ClockSetting setting = settingForDate(QLocale(locale), now, text);
    QCOMPARE(setting.refusal, refusal);
    QCOMPARE(setting.difference.has_value(), date.isValid());
    // Adding the difference back to now must land on noon of the expected date.
    if (date.isValid())
        QCOMPARE(now.addMSecs(setting.difference->count()), QDateTime(date, QTime(12, 0), QTimeZone::utc()));
}

// An invalid moment stands for no moment at all; the difference in such a row is a filler that is
// not compared.
void ClockSettingTest::shouldFixTheMomentAtThePressAndAskNothingForNoChange_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<ClockSetting>("setting");
    QTest::addColumn<QDateTime>("moment");
    // When the request leaves, which may be well after the press at now.
    QTest::addColumn<QDateTime>("requestGoes");
    QTest::addColumn<qint64>("difference");
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2026, 12, 22), QTime(14, 5, 9, 250), berlin);
    const ClockSetting refused{std::nullopt, u"Incorrect Time Format (please use HH:MM)"_s};

    QTest::newRow("refused: nothing to set") << now << refused << QDateTime() << now << qint64(0);
    // A difference of zero gives no moment, just as a refusal does, so the system is not bothered
    // with it.
    QTest::newRow("by nothing: nothing to ask")
        << now << ClockSetting{0ms, QString()} << QDateTime() << now << qint64(0);
    QTest::newRow("forward, the request goes at once")
        << now << ClockSetting{750ms, QString()} << QDateTime(QDate(2026, 12, 22), QTime(14, 5, 10), berlin)
        << now << qint64(750);
    // A password took a minute: the clock still goes to the moment typed, so by a minute less.
    QTest::newRow("back, after a minute for a password")
        << now << ClockSetting{-(6h + 35min + 9s + 250ms), QString()}
        << QDateTime(QDate(2026, 12, 22), QTime(7, 30), berlin) << now.addSecs(60)
        << qint64(-(6h + 36min + 9s + 250ms).count());
    // The answer came after midnight: the date typed before it still holds.
    QTest::newRow("a midnight passed before the request")
        << QDateTime(QDate(2026, 12, 22), QTime(23, 59, 30), berlin) << ClockSetting{-24h, QString()}
        << QDateTime(QDate(2026, 12, 21), QTime(23, 59, 30), berlin)
        << QDateTime(QDate(2026, 12, 23), QTime(0, 0, 10), berlin)
        << qint64(std::chrono::milliseconds(-(24h + 40s)).count());
    // Clocks in Berlin go from 02:00 straight to 03:00 on this day; the difference is real time.
    QTest::newRow("across the spring gap")
        << QDateTime(QDate(2026, 3, 29), QTime(1, 30), berlin) << ClockSetting{1h, QString()}
        << QDateTime(QDate(2026, 3, 29), QTime(3, 30), berlin)
        << QDateTime(QDate(2026, 3, 29), QTime(1, 30), berlin)
        << qint64(std::chrono::milliseconds(1h).count());
}

// Follows a request in its two steps: the moment is fixed from the press, then the difference is
// taken afresh from the time when the request goes.
void ClockSettingTest::shouldFixTheMomentAtThePressAndAskNothingForNoChange()
{
    QFETCH(QDateTime, now);
    QFETCH(ClockSetting, setting);
    QFETCH(QDateTime, moment);
    QFETCH(QDateTime, requestGoes);
    QFETCH(qint64, difference);

    const std::optional<QDateTime> setTo = momentToSet(now, setting);
    QCOMPARE(setTo.has_value(), moment.isValid());
    // Ends the rows with nothing to set, before *setTo is read.
    if (!setTo)
        return;
    QCOMPARE(*setTo, moment);
    // Counted from requestGoes, not from now. With 07:30 fixed at 14:05:09.250 and the request
    // going at 14:06:09.250, the move is 6 h 36 min 9.250 s back; the difference of the press
    // would leave the clock a minute late.
    QCOMPARE(differenceTo(requestGoes, *setTo).count(), difference);
}

// Runs without a display. The moc file is included after it because the class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(ClockSettingTest)
#include "clocksettingtest.moc"
