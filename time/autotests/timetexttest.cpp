/*
 * Checks the functions that write a time of day and a date in a locale's own form, shrink the
 * clock text to a label, read typed times and dates back, and turn a local date and time into a
 * moment. Most tests come in pairs: a _data slot fills a table of rows, and the slot of the same
 * name runs once for each row and fetches its columns by name and type. Fixed rows pin exact
 * texts, while the sweeps over Qt's locales check rules that hold for any locale, mainly that a
 * written text reads back as the same value. The rows for local moments use Berlin's zone or the
 * program's own, which initTestCase must set before they are built.
 */
#include "time/timetext.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// A name that the system has no zone data for gives an invalid zone here without an error, so
// initTestCase checks it before any row builds a moment from it.
const QTimeZone berlin("Europe/Berlin");

// Dates that catch a day read as a month, a year read in the wrong century, and the ends of the year.
const QDate datesToRoundTrip[] = {QDate(2026, 12, 22), QDate(2031, 3, 4), QDate(2008, 1, 1),
                                  QDate(2028, 2, 29),  QDate(1999, 7, 9), QDate(2100, 12, 31)};

// Times that catch a lost hour, minute or second, either half of the day, and one-digit fields.
const QTime timesToRoundTrip[] = {QTime(14, 5, 9), QTime(0, 0, 7), QTime(9, 41, 30), QTime(12, 30, 59),
                                  QTime(23, 59, 58)};

// One row for each locale that Qt knows.
void addEveryLocale()
{
    // A column must be declared before the first row, and with the type that the test later names
    // in QFETCH.
    QTest::addColumn<QLocale>("locale");
    // Leaving language, script and territory open matches every locale in Qt's tables, so the
    // number of rows depends on the Qt that the test runs with.
    const QList<QLocale> locales =
        QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    // The script is part of the row's name because one language can be written in two scripts in
    // the same territory, as sr_Cyrl_RS and sr_Latn_RS, and a failure must tell which one it was.
    for (const QLocale &locale : locales)
        QTest::addRow("%s_%s_%s", qPrintable(QLocale::languageToCode(locale.language())),
                      qPrintable(QLocale::scriptToCode(locale.script())),
                      qPrintable(QLocale::territoryToCode(locale.territory())))
            << locale;
}

// The ASCII letters that the locale's own words for a time may hold, in either case: its AM and PM
// texts and the texts that its long and short time formats quote.
QString lettersOfTheLocale(const QLocale &locale)
{
    // The day period words come from the locale and not from its format, which holds only a
    // placeholder for them.
    QString words = locale.amText() + locale.pmText();
    for (const QLocale::FormatType type : {QLocale::LongFormat, QLocale::ShortFormat}) {
        // Splitting at the quote marks leaves the quoted texts at the odd positions: "h 'x' mm"
        // gives "h ", "x" and " mm", and only index 1 was quoted. A doubled quote, which stands
        // for a quote mark itself, adds an empty part at an odd position and so keeps the count
        // right.
        const QStringList parts = locale.timeFormat(type).split(u'\'');
        for (qsizetype i = 1; i < parts.size(); i += 2)
            words += parts.at(i);
    }
    QString letters;
    // Both cases are taken because the format, and not the locale's word, decides whether a day
    // period is written in capitals or small letters.
    for (const QChar c : words.toLower() + words.toUpper()) {
        // Letters outside ASCII are left out because the caller checks only ASCII letters against
        // this set.
        if (c.isLetter() && c.unicode() < 128)
            letters += c;
    }
    return letters;
}

} // namespace

// Qt Test finds the tests through the meta-object, so a new one runs only if it is declared under
// the private slots. A slot whose name ends in _data is not run as a test itself; its name must
// otherwise match its test exactly, or the test finds no rows to fetch from.
class TimeTextTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot once, before the first test and before the _data slots, and runs no
    // test if it fails.
    void initTestCase();

    void shouldShowTheClockTimeWithSecondsAndNoZone_data();
    void shouldShowTheClockTimeWithSecondsAndNoZone();

    void shouldShowTheClockTimeWholeAndAloneInEveryLocale_data();
    void shouldShowTheClockTimeWholeAndAloneInEveryLocale();

    void shouldFitTheClockTimeToTheLabel_data();
    void shouldFitTheClockTimeToTheLabel();

    void shouldReadBackOnlyAKeptFitThatTheFitCanGive_data();
    void shouldReadBackOnlyAKeptFitThatTheFitCanGive();

    void shouldDigestWhatTheFitMeasures();

    void shouldReadTimes_data();
    void shouldReadTimes();
    void shouldReadWhatTheBoxesShowAndWhatIsTypedInEveryScript_data();
    void shouldReadWhatTheBoxesShowAndWhatIsTypedInEveryScript();
    void shouldReadAnAmbiguousDateBothWays_data();
    void shouldReadAnAmbiguousDateBothWays();
    void shouldRefuseTextsThatAreNoTime_data();
    void shouldRefuseTextsThatAreNoTime();

    void shouldReadDates_data();
    void shouldReadDates();
    void shouldRefuseTextsThatAreNoDate_data();
    void shouldRefuseTextsThatAreNoDate();

    void shouldWriteTheDateWithAFourDigitYear_data();
    void shouldWriteTheDateWithAFourDigitYear();
    void shouldGiveTimeExamplesThatReadBack_data();
    void shouldGiveTimeExamplesThatReadBack();
    void shouldGiveTimeExamplesThatReadBackInEveryLocale_data();
    void shouldGiveTimeExamplesThatReadBackInEveryLocale();
    void shouldReadTheWrittenDateBackAsTheSameDayInEveryLocale_data();
    void shouldReadTheWrittenDateBackAsTheSameDayInEveryLocale();

    void shouldFindTheMomentThatShowsALocalTime_data();
    void shouldFindTheMomentThatShowsALocalTime();
    void shouldTakeEitherMomentOfARepeatedLocalTime();
    void shouldRefuseALocalTimeThatTheZoneSkips_data();
    void shouldRefuseALocalTimeThatTheZoneSkips();
    void shouldExplainASkippedTime();
};

// The zone has to be set here and not in a single test, since both tests of localMoment have a row
// whose time is in the program's own zone.
void TimeTextTest::initTestCase()
{
    // The rows in the program's own local time need a known zone.
    qputenv("TZ", "Europe/Berlin");
    QVERIFY(berlin.isValid());
}

// Each row writes 14:05:09. The hour past noon tells a 12-hour clock from a 24-hour one, and the
// minute and second below 10 show whether they are padded with a zero. Where a row's name mentions
// a zone, the expected text holds neither the zone nor the bracket or comma that came with it.
void TimeTextTest::shouldShowTheClockTimeWithSecondsAndNoZone_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    // The short format with the seconds, which the clock shows where the long one is too wide.
    QTest::addColumn<QString>("compact");
    QTest::newRow("C") << u"C"_s << u"14:05:09"_s << u"14:05:09"_s;
    QTest::newRow("en_US") << u"en_US"_s << u"2:05:09 PM"_s << u"2:05:09 PM"_s;
    QTest::newRow("en_GB") << u"en_GB"_s << u"14:05:09"_s << u"14:05:09"_s;
    QTest::newRow("de_DE") << u"de_DE"_s << u"14:05:09"_s << u"14:05:09"_s;
    QTest::newRow("ja_JP") << u"ja_JP"_s << u"14時05分09秒"_s << u"14:05:09"_s;
    QTest::newRow("es_ES, zone in brackets") << u"es_ES"_s << u"14:05:09"_s << u"14:05:09"_s;
    QTest::newRow("eu_ES, zone in brackets") << u"eu_ES"_s << u"14:05:09"_s << u"14:05:09"_s;
    QTest::newRow("be_BY, zone after a comma") << u"be_BY"_s << u"14:05:09"_s << u"14:05:09"_s;
    QTest::newRow("sq_AL, zone after a comma")
        << u"sq_AL"_s << u"2:05:09 E PASDITES"_s << u"2:05:09 E PASDITES"_s;
    QTest::newRow("zh_CN, zone first") << u"zh_CN"_s << u"14:05:09"_s << u"14:05:09"_s;
    QTest::newRow("nus_SS, zone first") << u"nus_SS"_s << u"2:05:09 TŊ"_s << u"2:05:09 TŊ"_s;
    QTest::newRow("zh_TW, day period and zone in brackets")
        << u"zh_TW"_s << u"下午2:05:09"_s << u"下午2:05:09"_s;
    // The long form may use words between the numbers while the compact one uses colons, so the
    // two columns differ here, as they do for ja_JP, th_TH and fr_CA.
    QTest::newRow("ko_KR, day period first") << u"ko_KR"_s << u"오후 2시 5분 9초"_s << u"오후 2:05:09"_s;
    QTest::newRow("th_TH, words") << u"th_TH"_s << u"14 นาฬิกา 05 นาที 09 วินาที"_s << u"14:05:09"_s;
    QTest::newRow("as_IN, dots and the locale's digits")
        << u"as_IN"_s << u"অপৰাহ্ন ২.০৫.০৯"_s << u"অপৰাহ্ন ২.০৫.০৯"_s;
    // The quoted word belongs to the locale's format and must survive the removal of the zone; it
    // is a different word in the two forms.
    QTest::newRow("nds_DE, a quoted word before") << u"nds_DE"_s << u"Klock 14.05:09"_s << u"Kl. 14.05.09"_s;
    QTest::newRow("fr_CA, a word between hours and minutes")
        << u"fr_CA"_s << u"14 h 05 min 09 s"_s << u"14:05:09"_s;
    // The compact form keeps the locale's own field widths: unpadded minutes get unpadded seconds,
    // so it shows 5 and 9 where the long form shows 05 and 09.
    QTest::newRow("yo_NG, one-digit minutes") << u"yo_NG"_s << u"14:05:09"_s << u"14:5:9"_s;
}

void TimeTextTest::shouldShowTheClockTimeWithSecondsAndNoZone()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QString, compact);
    QCOMPARE(clockTimeText(QLocale(locale), QTime(14, 5, 9)), text);
    // compactClockTimeFormat gives only a format, so the test writes the time with it, while
    // clockTimeText above gives the finished text.
    QCOMPARE(QLocale(locale).toString(QTime(14, 5, 9), compactClockTimeFormat(QLocale(locale))), compact);
}

void TimeTextTest::shouldShowTheClockTimeWholeAndAloneInEveryLocale_data()
{
    addEveryLocale();
}

// Expected texts can't be listed for every locale, so this checks what must hold for any of them:
// the time reads back unchanged, and nothing is left of the zone that the locale's long format may
// hold.
void TimeTextTest::shouldShowTheClockTimeWholeAndAloneInEveryLocale()
{
    QFETCH(QLocale, locale);
    const QString allowedLetters = lettersOfTheLocale(locale);
    // The long form, and the compact one that the clock shows where the long one is too wide.
    for (const QString &format : {clockTimeFormat(locale), compactClockTimeFormat(locale)}) {
        // One time would not do: a form that lost its day period would still read back 09:41:30
        // correctly, but not 14:05:09, which would come back as 02:05:09.
        for (const QTime &time : timesToRoundTrip) {
            const QString text = locale.toString(time, format);
            // The message holds the locale's two original formats beside the derived one, so that
            // a failure in a sweep over hundreds of rows can be understood from the log alone.
            const QByteArray shown =
                u"'%1' from %2 in the format '%3' (the locale's '%4' and '%5')"_s
                    .arg(text, time.toString(), format, locale.timeFormat(QLocale::LongFormat),
                         locale.timeFormat(QLocale::ShortFormat))
                    .toUtf8();
            // readTimeText gives an optional, and an empty one is not equal to any time, so a text
            // that can't be read fails here just as a wrong reading does.
            QVERIFY2(readTimeText(locale, text) == time, shown.constData());
            // A zone cut from the end or the start of a format would leave a blank at the edge,
            // and one cut from the middle would leave two blanks together.
            QVERIFY2(text == text.trimmed() && !text.contains(u"  "_s), shown.constData());
            // Some locales put the zone in brackets, and cutting only the zone would leave the
            // pair behind, with or without a blank inside.
            for (const QString &emptyBrackets : {u"()"_s, u"[]"_s, u"( )"_s, u"[ ]"_s})
                QVERIFY2(!text.contains(emptyBrackets), shown.constData());
            // An ASCII letter that is not in the locale's own words must come from a zone such as
            // "UTC" or from a format letter that was not replaced. The check goes letter by
            // letter, so it can't see a stray letter that also occurs in those words.
            for (const QChar c : text)
                QVERIFY2(c.unicode() >= 128 || !c.isLetter() || allowedLetters.contains(c),
                         shown.constData());
        }
    }
}

// The design size is 10 points in each row, and the expected size is the largest quarter point
// that fits, but at least 5. With 109 pixels the 11 characters would need 110 at 10 points; 109 /
// 110 of 10 is 9.91, which goes down to 9.75, where they take 107.
void TimeTextTest::shouldFitTheClockTimeToTheLabel_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("width");
    // Each character is as many pixels wide as the font has points, plus this much for the whole text.
    QTest::addColumn<int>("overhang");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<qreal>("pointSize");

    // "11:59:58 PM", 11 characters, is the widest en_US time; "9:05:09 AM" has 10.
    QTest::newRow("long form fits") << u"en_US"_s << 110 << 0 << false << 10.0;
    // en_US's short form with seconds is its long one.
    QTest::newRow("widest time a pixel too wide") << u"en_US"_s << 109 << 0 << true << 9.75;
    // th_TH: "23 นาฬิกา 59 นาที 58 วินาที" or "23:59:58".
    QTest::newRow("compact form fits") << u"th_TH"_s << 80 << 0 << true << 10.0;
    // ko_KR: "오후 11:59:58", 11 characters: 80 / 110 of 10 points, on a quarter point.
    QTest::newRow("compact form shrunk in proportion") << u"ko_KR"_s << 80 << 0 << true << 7.25;
    // The overhang does not shrink with the font. At 7.25 points the text takes 79 + 3 = 82 pixels
    // and is too wide; at 7.0 it takes 77 + 3 = 80 and just fits.
    QTest::newRow("shrunk further where widths do not scale") << u"ko_KR"_s << 80 << 3 << true << 7.0;
    // In proportion the size would be 20 / 110 of 10, about 1.8 points. The lower limit wins over
    // the width: at 5 points the text still takes 55 pixels, more than the label has.
    QTest::newRow("no smaller than 5 points") << u"ko_KR"_s << 20 << 0 << true << 5.0;
}

void TimeTextTest::shouldFitTheClockTimeToTheLabel()
{
    QFETCH(QString, locale);
    QFETCH(int, width);
    QFETCH(int, overhang);
    QFETCH(bool, compact);
    QFETCH(qreal, pointSize);
    const QLocale qlocale(locale);
    // The measuring function is passed in, so this simple rule can stand in for real font metrics,
    // and the expected sizes depend neither on installed fonts nor on the screen.
    const ClockTimeFit fit = fitClockTime(qlocale, width, 10, [overhang](const QString &text, qreal size) {
        // The cast drops the fraction, so 11 characters at 7.25 points measure 79 pixels and not
        // 79.75.
        return static_cast<int>(text.size() * size) + overhang;
    });
    // In en_US both formats are the same, so there this can't tell which form was chosen, and only
    // the point size shows a difference.
    QCOMPARE(fit.format, compact ? compactClockTimeFormat(qlocale) : clockTimeFormat(qlocale));
    QCOMPARE(fit.pointSize, pointSize);
}

void TimeTextTest::shouldReadBackOnlyAKeptFitThatTheFitCanGive_data()
{
    // The line's size, and its format: "long", "compact" or the format itself.
    QTest::addColumn<QString>("locale");
    // The size is kept as text, because how it is written matters too: the test expects the very
    // same line to be written again.
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("readBack");

    QTest::newRow("long at the design size") << u"ko_KR"_s << u"9.75"_s << u"long"_s << true;
    // The long form is used only at the design size, 9.75 here. When it does not fit, the fit
    // changes to the compact form before it shrinks, so a smaller long form can't have come from
    // it.
    QTest::newRow("long smaller") << u"ko_KR"_s << u"9.5"_s << u"long"_s << false;
    // The kept line holds the format and not which form it was, so where the two are equal a
    // smaller size is valid as the compact one.
    QTest::newRow("long smaller where it is the compact one") << u"en_US"_s << u"9.25"_s << u"long"_s << true;
    QTest::newRow("compact at the design size") << u"en_US"_s << u"9.75"_s << u"compact"_s << true;
    // 8.5 lies five quarter points below the design size of 9.75.
    QTest::newRow("compact a step smaller") << u"ko_KR"_s << u"8.5"_s << u"compact"_s << true;
    QTest::newRow("compact at the smallest") << u"ta_IN"_s << u"5"_s << u"compact"_s << true;
    // 4.75 is on a quarter point but under the limit of 5, so the limit alone must refuse it.
    QTest::newRow("compact below the smallest") << u"ta_IN"_s << u"4.75"_s << u"compact"_s << false;
    QTest::newRow("compact above the design size") << u"en_US"_s << u"10"_s << u"compact"_s << false;
    // 9.3 is within the limits but lies between the steps 9.25 and 9.5.
    QTest::newRow("compact off the quarter points") << u"en_US"_s << u"9.3"_s << u"compact"_s << false;
    // "nan" can be parsed as a number, and each comparison with it is false, so a check that only
    // asks whether the size is too small or too large would let it through.
    QTest::newRow("compact at no size") << u"en_US"_s << u"nan"_s << u"compact"_s << false;
    // The size is written in one form for all locales, with ASCII digits and a point, so that the
    // locale's own way to write a number is not accepted.
    QTest::newRow("compact, size in the locale's digits") << u"ar_EG"_s << u"٩٫٢٥"_s << u"compact"_s << false;
    QTest::newRow("another locale's long format") << u"en_US"_s << u"9.75"_s << u"HH:mm:ss"_s << false;
    QTest::newRow("a format with markup") << u"en_US"_s << u"9.75"_s << u"<b>h:mm:ss</b>"_s << false;
    // A null format makes the test leave out the tab as well, so this line is a size with nothing
    // after it.
    QTest::newRow("no format") << u"en_US"_s << u"9.75"_s << QString() << false;
}

void TimeTextTest::shouldReadBackOnlyAKeptFitThatTheFitCanGive()
{
    QFETCH(QString, locale);
    QFETCH(QString, size);
    QFETCH(QString, format);
    QFETCH(bool, readBack);
    const QLocale qlocale(locale);
    // The words "long" and "compact" are replaced by what the locale gives now, so the rows need
    // not repeat formats that depend on Qt's locale data.
    const QString shown = format == u"long"_s      ? clockTimeFormat(qlocale)
                          : format == u"compact"_s ? compactClockTimeFormat(qlocale)
                                                   : format;
    // One tab separates the size from the format.
    const QString line = format.isNull() ? size : size + u'\t' + shown;
    const std::optional<ClockTimeFit> fit = readClockTimeFitText(qlocale, 9.75, line);
    QCOMPARE(fit.has_value(), readBack);
    if (readBack) {
        QCOMPARE(fit->format, shown);
        QCOMPARE(fit->pointSize, size.toDouble());
        // Writing the fit that was read must give the same line, character by character, so "5"
        // may not turn into "5.00".
        QCOMPARE(clockTimeFitText(*fit), line);
    }
}

void TimeTextTest::shouldDigestWhatTheFitMeasures()
{
    const QByteArray english = clockTimeTextsDigest(QLocale(u"en_US"_s));
    // A second, separately built locale must give the same digest; otherwise a digest kept from
    // before would never match.
    QCOMPARE(clockTimeTextsDigest(QLocale(u"en_US"_s)), english);
    // The same format with other digits, or another day period, measures other texts.
    QCOMPARE(clockTimeFormat(QLocale(u"ar_EG"_s)), clockTimeFormat(QLocale(u"en_US"_s)));
    // The check above gives this one its meaning: the two formats are equal, so a digest of the
    // format alone would be equal too, and the difference must come from the texts written with
    // it.
    QVERIFY(clockTimeTextsDigest(QLocale(u"ar_EG"_s)) != english);
    QVERIFY(clockTimeTextsDigest(QLocale(u"ko_KR"_s)) != english);
    // Where the texts are the same, so is the digest.
    QCOMPARE(clockTimeTextsDigest(QLocale(u"de_DE"_s)), clockTimeTextsDigest(QLocale(u"de_AT"_s)));
}

// A time may be typed in the locale's own short form, as the clock shows it, or as a 24-hour time,
// whichever form the locale prefers.
void TimeTextTest::shouldReadTimes_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("time");

    QTest::newRow("en_US short") << u"en_US"_s << u"2:05 PM"_s << QTime(14, 5);
    QTest::newRow("en_US short, small letters") << u"en_US"_s << u"2:05 pm"_s << QTime(14, 5);
    QTest::newRow("en_US as the clock shows it") << u"en_US"_s << u"2:05:09 PM"_s << QTime(14, 5, 9);
    // With a day period 12 comes before 1, so 12:00 AM is hour 0; adding nothing for AM would give
    // noon.
    QTest::newRow("en_US midnight") << u"en_US"_s << u"12:00 AM"_s << QTime(0, 0);
    QTest::newRow("en_US 24-hour") << u"en_US"_s << u"14:05"_s << QTime(14, 5);
    // A missing day period is not guessed from the hour: 2:05 is read as the 24-hour time at night
    // and not as 14:05.
    QTest::newRow("en_US without AM or PM is 24-hour") << u"en_US"_s << u"2:05"_s << QTime(2, 5);
    QTest::newRow("en_GB short") << u"en_GB"_s << u"14:05"_s << QTime(14, 5);
    QTest::newRow("en_GB long") << u"en_GB"_s << u"14:05:09"_s << QTime(14, 5, 9);
    QTest::newRow("en_GB one-digit hour") << u"en_GB"_s << u"9:05"_s << QTime(9, 5);
    QTest::newRow("en_GB as the options window starts") << u"en_GB"_s << u"00:00"_s << QTime(0, 0);
    QTest::newRow("de_DE short") << u"de_DE"_s << u"14:05"_s << QTime(14, 5);
    QTest::newRow("de_DE long") << u"de_DE"_s << u"23:59:59"_s << QTime(23, 59, 59);
    QTest::newRow("ja_JP short") << u"ja_JP"_s << u"14:05"_s << QTime(14, 5);
    QTest::newRow("ja_JP as the clock shows it") << u"ja_JP"_s << u"14時05分09秒"_s << QTime(14, 5, 9);
    QTest::newRow("C short, with seconds") << u"C"_s << u"14:05:09"_s << QTime(14, 5, 9);
    // C's short form has seconds, so a text without them can match only the 24-hour form, which
    // also takes an hour of one digit.
    QTest::newRow("C 24-hour without seconds") << u"C"_s << u"0:00"_s << QTime(0, 0);
    QTest::newRow("ko_KR, AM or PM first") << u"ko_KR"_s << u"오후 2:05"_s << QTime(14, 5);
    QTest::newRow("ar_EG, Arabic digits") << u"ar_EG"_s << u"٢:٠٥ م"_s << QTime(14, 5);
    QTest::newRow("ar_EG, Latin digits") << u"ar_EG"_s << u"14:05"_s << QTime(14, 5);
    QTest::newRow("zh_TW short, day period") << u"zh_TW"_s << u"下午2:05"_s << QTime(14, 5);
    QTest::newRow("as_IN, the shorter day period first") << u"as_IN"_s << u"অপৰাহ্ন ২.০৫"_s << QTime(14, 5);
    QTest::newRow("ee_GH, the shorter day period first")
        << u"ee_GH"_s << u"ŊDI ga 12:00:07"_s << QTime(0, 0, 7);
    // Each of these digits takes two UTF-16 units, so the six digits of the text are twelve
    // QChars, and code that reads one QChar at a time would not see a digit at all.
    QTest::newRow("ff_Adlm_GN, digits outside the BMP")
        << u"ff_Adlm_GN"_s << u"𞥑𞥔:𞥐𞥕:𞥐𞥙"_s << QTime(14, 5, 9);
    QTest::newRow("ff_Adlm_GN, ASCII digits") << u"ff_Adlm_GN"_s << u"14:05:09"_s << QTime(14, 5, 9);
    QTest::newRow("ca_ES as the clock shows it") << u"ca_ES"_s << u"14:05:09"_s << QTime(14, 5, 9);
}

void TimeTextTest::shouldReadTimes()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QTime, time);
    QCOMPARE(readTimeText(QLocale(locale), text), std::optional<QTime>(time));
}

void TimeTextTest::shouldReadWhatTheBoxesShowAndWhatIsTypedInEveryScript_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isDate");

    // What a user sees and types in locales whose boxes show another script. The texts that Qt writes
    // hold invisible direction marks that nobody types; and many type Latin digits.
    const auto typed = [](QString text) {
        for (const char16_t mark : {u'\u200E', u'\u200F', u'\u061C'})
            text.remove(QChar(mark));
        return text;
    };
    // Replaces the locale's digits with ASCII ones and leaves the rest as it is. The ten digits
    // follow one another from the locale's zero: with a zero at U+0660, U+0663 is 3 places on and
    // becomes "3". Where the zero is already "0", the text comes back unchanged.
    const auto latin = [](const QLocale &locale, const QString &text) {
        QString ascii;
        // Whole code points are compared, since a digit outside the Basic Multilingual Plane would
        // be split in two as UTF-16.
        for (const char32_t c : text.toUcs4()) {
            const char32_t zero = locale.zeroDigit().toUcs4().front();
            ascii += c >= zero && c < zero + 10 ? QString(QChar(char16_t(u'0' + (c - zero))))
                                                : QString::fromUcs4(&c, 1);
        }
        return ascii;
    };
    for (const QString &name : {u"ar_EG"_s, u"ar_SA"_s, u"fa_IR"_s, u"hi_IN"_s, u"mr_IN"_s, u"ne_NP"_s,
                                u"bn_BD"_s, u"my_MM"_s, u"th_TH"_s}) {
        const QLocale locale(name);
        // 3 January can also be a 1 March when day and month are swapped, so a reading in the
        // wrong order fails. The date must stay the same as the one that the test compares with.
        const QString shownDate = dateText(locale, QDate(2027, 1, 3));
        const QString n = name;
        QTest::addRow("%s date as shown", qPrintable(n)) << n << shownDate << true;
        QTest::addRow("%s date typed", qPrintable(n)) << n << typed(shownDate) << true;
        QTest::addRow("%s date in Latin digits", qPrintable(n))
            << n << latin(locale, typed(shownDate)) << true;
        // The examples all stand for 19:30, the time that the test expects of each row that is not
        // a date.
        for (const QString &example : timeTextExamples(locale)) {
            QTest::addRow("%s time %s as shown", qPrintable(n), qPrintable(example)) << n << example << false;
            QTest::addRow("%s time %s typed", qPrintable(n), qPrintable(example))
                << n << typed(example) << false;
        }
        // An hour past 12 without a day period, in the locale's digits, must be read as a 24-hour
        // time even where the locale's own form is a 12-hour one.
        QTest::addRow("%s 24-hour time in the locale's digits", qPrintable(n))
            << n << locale.toString(QTime(19, 30), u"HH:mm"_s) << false;
    }
}

void TimeTextTest::shouldReadWhatTheBoxesShowAndWhatIsTypedInEveryScript()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, isDate);
    if (isDate)
        QCOMPARE(readDateText(QLocale(locale), text), std::optional(QDate(2027, 1, 3)));
    else
        QCOMPARE(readTimeText(QLocale(locale), text), std::optional(QTime(19, 30)));
}

// The order of the lists counts: the reading in the locale's own order comes first, then the one
// as DD/MM/YYYY. Both lists run in step, one pattern for each date.
void TimeTextTest::shouldReadAnAmbiguousDateBothWays_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QDate>>("dates");
    QTest::addColumn<QStringList>("patterns");

    QTest::newRow("en_US, day below 13: both")
        << u"en_US"_s << u"03/01/2027"_s << QList{QDate(2027, 3, 1), QDate(2027, 1, 3)}
        << QStringList{u"MM/DD/YYYY"_s, u"DD/MM/YYYY"_s};
    // 13 can't be a month, so the locale's own order gives no date and only the day-first reading
    // remains.
    QTest::newRow("en_US, day above 12: one")
        << u"en_US"_s << u"13/01/2027"_s << QList{QDate(2027, 1, 13)} << QStringList{u"DD/MM/YYYY"_s};
    QTest::newRow("en_US, one-digit fields: both")
        << u"en_US"_s << u"3/1/2027"_s << QList{QDate(2027, 3, 1), QDate(2027, 1, 3)}
        << QStringList{u"MM/DD/YYYY"_s, u"DD/MM/YYYY"_s};
    QTest::newRow("en_US, one-digit fields, day above 12: one")
        << u"en_US"_s << u"13/1/2027"_s << QList{QDate(2027, 1, 13)} << QStringList{u"DD/MM/YYYY"_s};
    // Both orders give 1 January here, so there is one reading and no question to ask; it keeps
    // the pattern of the locale's own order.
    QTest::newRow("en_US, the same both ways")
        << u"en_US"_s << u"01/01/2027"_s << QList{QDate(2027, 1, 1)} << QStringList{u"MM/DD/YYYY"_s};
    // In en_GB the locale's own order is already day first, so nothing else competes with it,
    // though the same text is ambiguous in en_US.
    QTest::newRow("en_GB, day below 13: one")
        << u"en_GB"_s << u"03/01/2027"_s << QList{QDate(2027, 1, 3)} << QStringList{u"DD/MM/YYYY"_s};
    QTest::newRow("ja_JP, year first: one")
        << u"ja_JP"_s << u"2027/01/03"_s << QList{QDate(2027, 1, 3)} << QStringList{u"YYYY/MM/DD"_s};
    // The pattern names a four-digit year even when two digits were typed: 27 is read as 2027.
    QTest::newRow("ko_KR, two-digit year first: one")
        << u"ko_KR"_s << u"27. 1. 3."_s << QList{QDate(2027, 1, 3)} << QStringList{u"YYYY. MM. DD."_s};
}

void TimeTextTest::shouldReadAnAmbiguousDateBothWays()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QList<QDate>, dates);
    QFETCH(QStringList, patterns);
    QList<QDate> read;
    QStringList readAs;
    for (const DateReading &reading : readDateTextWays(QLocale(locale), text)) {
        read << reading.date;
        readAs << reading.pattern;
    }
    QCOMPARE(read, dates);
    QCOMPARE(readAs, patterns);
    // readDateText must agree with the list of readings: it gives the date when there is just one
    // and nothing when there are two, so that an ambiguous date is never picked silently.
    QCOMPARE(readDateText(QLocale(locale), text),
             dates.size() == 1 ? std::optional(dates.front()) : std::nullopt);
}

// The rows stay close to what is accepted: 24, 60 and 60 are the first values past the ends of the
// hour, minute and second, and several others differ from a valid time by one character.
void TimeTextTest::shouldRefuseTextsThatAreNoTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    for (const QString &locale : {u"en_US"_s, u"en_GB"_s, u"de_DE"_s, u"ja_JP"_s, u"C"_s})
        QTest::addRow("%s empty", qPrintable(locale)) << locale << QString();
    QTest::newRow("hour 24") << u"en_GB"_s << u"24:00"_s;
    QTest::newRow("minute 60") << u"en_GB"_s << u"12:60"_s;
    QTest::newRow("second 60") << u"en_GB"_s << u"12:05:60"_s;
    // Only the hour may have one digit; "9:05" is read, but "9:5" is not.
    QTest::newRow("one-digit minute") << u"en_GB"_s << u"9:5"_s;
    QTest::newRow("three-digit hour") << u"en_GB"_s << u"009:05"_s;
    QTest::newRow("no separator") << u"en_GB"_s << u"1405"_s;
    QTest::newRow("hour alone") << u"en_GB"_s << u"14"_s;
    QTest::newRow("fractions of a second") << u"en_GB"_s << u"14:05:09.5"_s;
    // The reader does not trim, so a caller that wants to allow blanks around the text has to
    // remove them first.
    QTest::newRow("a blank before") << u"en_GB"_s << u" 14:05"_s;
    QTest::newRow("a blank after") << u"en_GB"_s << u"14:05 "_s;
    QTest::newRow("negative") << u"en_GB"_s << u"-1:00"_s;
    QTest::newRow("words") << u"en_GB"_s << u"noon"_s;
    QTest::newRow("with the time zone") << u"en_GB"_s << u"14:05:09 UTC"_s;
    // With a day period the hour must be from 1 to 12, so 14 is refused although 14:05 alone is a
    // valid time.
    QTest::newRow("en_US 24-hour with PM") << u"en_US"_s << u"14:05 PM"_s;
    QTest::newRow("en_US PM without a blank") << u"en_US"_s << u"2:05PM"_s;
    QTest::newRow("de_DE with PM") << u"de_DE"_s << u"2:05 PM"_s;
    // Digits of another script are read only in a locale that uses them; C has ASCII digits only.
    QTest::newRow("C with Arabic digits") << u"C"_s << u"١٤:٠٥"_s;
    QTest::newRow("ar_EG hour 13 with PM") << u"ar_EG"_s << u"١٣:٠٥ م"_s;
    QTest::newRow("as_IN hour 0 with a day period") << u"as_IN"_s << u"অপৰাহ্ন ০.০৫"_s;
}

void TimeTextTest::shouldRefuseTextsThatAreNoTime()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(readTimeText(QLocale(locale), text), std::nullopt);
}

// A date may be typed in the locale's short form, with two or four digits for the year where that
// form has two, in its long form, as DD/MM/YYYY or as an ISO date.
void TimeTextTest::shouldReadDates_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");

    // Day 22 can't be a month, so the rows with this date have one reading in each locale and test
    // the form alone.
    const QDate day(2026, 12, 22);
    QTest::newRow("en_US short, four-digit year") << u"en_US"_s << u"12/22/2026"_s << day;
    QTest::newRow("en_US short, two-digit year") << u"en_US"_s << u"12/22/26"_s << day;
    // Two digits always mean a year from 2000 to 2099, so 99 is 2099 and not 1999.
    QTest::newRow("en_US two-digit years end in 2099") << u"en_US"_s << u"1/1/99"_s << QDate(2099, 1, 1);
    QTest::newRow("en_US one-digit month first") << u"en_US"_s << u"1/13/2031"_s << QDate(2031, 1, 13);
    QTest::newRow("en_US long") << u"en_US"_s << u"Tuesday, December 22, 2026"_s << day;
    QTest::newRow("en_US long, small letters") << u"en_US"_s << u"tuesday, december 22, 2026"_s << day;
    QTest::newRow("en_US DD/MM/YYYY") << u"en_US"_s << u"22/12/2026"_s << day;
    QTest::newRow("en_US ISO") << u"en_US"_s << u"2026-12-22"_s << day;
    QTest::newRow("en_GB short") << u"en_GB"_s << u"22/12/2026"_s << day;
    // The same text would have two readings in en_US; here day first is the only one, so it is 3
    // April.
    QTest::newRow("en_GB day first") << u"en_GB"_s << u"03/04/2031"_s << QDate(2031, 4, 3);
    QTest::newRow("en_GB leap day") << u"en_GB"_s << u"29/02/2028"_s << QDate(2028, 2, 29);
    QTest::newRow("en_GB long") << u"en_GB"_s << u"Tuesday, 22 December 2026"_s << day;
    QTest::newRow("en_GB ISO") << u"en_GB"_s << u"2026-12-22"_s << day;
    QTest::newRow("de_DE short, four-digit year") << u"de_DE"_s << u"22.12.2026"_s << day;
    QTest::newRow("de_DE short, two-digit year") << u"de_DE"_s << u"22.12.26"_s << day;
    QTest::newRow("de_DE long") << u"de_DE"_s << u"Dienstag, 22. Dezember 2026"_s << day;
    QTest::newRow("de_DE DD/MM/YYYY") << u"de_DE"_s << u"22/12/2026"_s << day;
    QTest::newRow("de_DE ISO") << u"de_DE"_s << u"2026-12-22"_s << day;
    QTest::newRow("ja_JP short") << u"ja_JP"_s << u"2026/12/22"_s << day;
    QTest::newRow("ja_JP long") << u"ja_JP"_s << u"2026年12月22日火曜日"_s << day;
    QTest::newRow("ja_JP DD/MM/YYYY") << u"ja_JP"_s << u"22/12/2026"_s << day;
    QTest::newRow("ja_JP ISO") << u"ja_JP"_s << u"2026-12-22"_s << day;
    QTest::newRow("C short") << u"C"_s << u"22 Dec 2026"_s << day;
    QTest::newRow("C long") << u"C"_s << u"Tuesday, 22 December 2026"_s << day;
    QTest::newRow("C DD/MM/YYYY") << u"C"_s << u"22/12/2026"_s << day;
    QTest::newRow("C ISO") << u"C"_s << u"2026-12-22"_s << day;
    QTest::newRow("ko_KR short, two-digit year") << u"ko_KR"_s << u"26. 12. 22."_s << day;
    QTest::newRow("ko_KR short, four-digit year") << u"ko_KR"_s << u"2026. 12. 22."_s << day;
    // The text holds invisible direction marks before the slashes, as Qt writes them for this
    // locale.
    QTest::newRow("ar_EG, Arabic digits") << u"ar_EG"_s << u"٢٢‏/١٢‏/٢٠٢٦"_s << day;
}

void TimeTextTest::shouldReadDates()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(readDateText(QLocale(locale), text), std::optional<QDate>(date));
}

void TimeTextTest::shouldRefuseTextsThatAreNoDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");

    for (const QString &locale : {u"en_US"_s, u"en_GB"_s, u"de_DE"_s, u"ja_JP"_s, u"C"_s})
        QTest::addRow("%s empty", qPrintable(locale)) << locale << QString();
    QTest::newRow("31 February") << u"en_GB"_s << u"31/02/2026"_s;
    // 2027 is not a leap year; the same day in 2028 is accepted among the rows of shouldReadDates.
    QTest::newRow("29 February outside a leap year") << u"en_GB"_s << u"29/02/2027"_s;
    QTest::newRow("day 0") << u"en_GB"_s << u"00/12/2026"_s;
    QTest::newRow("month 13") << u"en_GB"_s << u"22/13/2026"_s;
    QTest::newRow("a blank before") << u"en_GB"_s << u" 22/12/2026"_s;
    QTest::newRow("a blank after") << u"en_GB"_s << u"22/12/2026 "_s;
    // Two digits for the year are accepted only as part of a locale's own short form, and that of
    // en_GB has four. The same kind of text is read in en_US and de_DE.
    QTest::newRow("en_GB two-digit year") << u"en_GB"_s << u"22/12/26"_s;
    QTest::newRow("en_GB year first") << u"en_GB"_s << u"2026/12/22"_s;
    QTest::newRow("C dashes") << u"C"_s << u"22-12-2026"_s;
    // The short form of C takes the short month name, and its long form needs the weekday, so this
    // mixture matches neither.
    QTest::newRow("C full month name in the short form") << u"C"_s << u"22 December 2026"_s;
    QTest::newRow("ISO with a time") << u"C"_s << u"2026-12-22T10:00"_s;
    QTest::newRow("ISO one-digit month") << u"C"_s << u"2026-2-3"_s;
    QTest::newRow("en_US negative year") << u"en_US"_s << u"12/22/-2026"_s;
    // 22 December 2026 is a Tuesday, and a weekday that contradicts the date refuses the whole
    // text instead of being ignored.
    QTest::newRow("en_US wrong weekday") << u"en_US"_s << u"Monday, December 22, 2026"_s;
    QTest::newRow("en_US German form") << u"en_US"_s << u"22.12.2026"_s;
    QTest::newRow("de_DE year alone") << u"de_DE"_s << u"2026"_s;
}

void TimeTextTest::shouldRefuseTextsThatAreNoDate()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(readDateText(QLocale(locale), text), std::nullopt);
}

// Many short date formats have a two-digit year, as in en_US, de_DE and ko_KR; it must be widened
// to four digits while the order, the separators and the rest of the form stay as they are.
void TimeTextTest::shouldWriteTheDateWithAFourDigitYear_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("en_US") << u"en_US"_s << u"12/22/2026"_s;
    QTest::newRow("en_GB") << u"en_GB"_s << u"22/12/2026"_s;
    QTest::newRow("de_DE") << u"de_DE"_s << u"22.12.2026"_s;
    QTest::newRow("ja_JP") << u"ja_JP"_s << u"2026/12/22"_s;
    QTest::newRow("C") << u"C"_s << u"22 Dec 2026"_s;
    QTest::newRow("ko_KR") << u"ko_KR"_s << u"2026. 12. 22."_s;
    // Qt cannot read back the digits of this locale, which lie outside the Basic Multilingual Plane; they are
    // read as ASCII ones.
    QTest::newRow("ff_Adlm_GN") << u"ff_Adlm_GN"_s << u"𞥒𞥒-𞥑𞥒-𞥒𞥐𞥒𞥖"_s;
}

void TimeTextTest::shouldWriteTheDateWithAFourDigitYear()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QCOMPARE(dateText(QLocale(locale), QDate(2026, 12, 22)), text);
}

void TimeTextTest::shouldGiveTimeExamplesThatReadBack_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("examples");
    // The locale's own short form comes first and the 24-hour form last.
    QTest::newRow("en_US: 12-hour short format")
        << QLocale(u"en_US"_s) << QStringList{u"7:30 PM"_s, u"19:30"_s};
    // The short form of de_DE gives the same text as the 24-hour form, so the example is listed
    // once and not twice.
    QTest::newRow("de_DE: the same as the 24-hour form") << QLocale(u"de_DE"_s) << QStringList{u"19:30"_s};
    QTest::newRow("C: with seconds") << QLocale::c() << QStringList{u"19:30:00"_s, u"19:30"_s};
}

void TimeTextTest::shouldGiveTimeExamplesThatReadBack()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, examples);
    QCOMPARE(timeTextExamples(locale), examples);
}

void TimeTextTest::shouldGiveTimeExamplesThatReadBackInEveryLocale_data()
{
    addEveryLocale();
}

void TimeTextTest::shouldGiveTimeExamplesThatReadBackInEveryLocale()
{
    QFETCH(QLocale, locale);
    const QStringList examples = timeTextExamples(locale);
    // This must come before the next check, because constLast may not be called on an empty list.
    QVERIFY(!examples.isEmpty());
    // The last example is in ASCII digits in every locale, so even a locale with its own digits
    // must accept the plain 24-hour form.
    QCOMPARE(examples.constLast(), u"19:30"_s);
    for (const QString &example : examples)
        QVERIFY2(readTimeText(locale, example) == QTime(19, 30), qPrintable(example));
}

void TimeTextTest::shouldReadTheWrittenDateBackAsTheSameDayInEveryLocale_data()
{
    addEveryLocale();
}

void TimeTextTest::shouldReadTheWrittenDateBackAsTheSameDayInEveryLocale()
{
    QFETCH(QLocale, locale);
    // A year written with two digits would not survive: 1999 would become 99 and could come back
    // as 2099.
    for (const QDate &date : datesToRoundTrip) {
        const QString text = dateText(locale, date);
        // An empty optional is not equal to any date, so a text that is refused, or that has two
        // readings, fails here too.
        QVERIFY2(readDateText(locale, text) == date, qPrintable(u"%1 from %2"_s.arg(text, date.toString())));
    }
}

void TimeTextTest::shouldFindTheMomentThatShowsALocalTime_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    // The moment is given in seconds since 1970 in UTC, so that a wrong offset shows up even if
    // the local date and time look right.
    QTest::addColumn<qint64>("secondsSinceEpoch");

    const QDateTime winter(QDate(2026, 12, 22), QTime(14, 5, 9), berlin);
    const QDateTime summer(QDate(2026, 7, 1), QTime(14, 5, 9), berlin);
    // Berlin is one hour ahead of UTC in winter, so 10:00 there is 09:00 UTC; in summer it is two
    // hours ahead, and 10:00 is 08:00 UTC.
    QTest::newRow("Set Time in winter") << winter << winter.date() << QTime(10, 0) << Q_INT64_C(1797930000);
    QTest::newRow("Set Time in summer") << summer << summer.date() << QTime(10, 0) << Q_INT64_C(1782892800);
    // The offset must be that of the chosen date and not of the current moment: with the winter
    // offset of now, the result would be an hour too late.
    QTest::newRow("Set Date into summer")
        << winter << QDate(2026, 7, 1) << QTime(10, 0) << Q_INT64_C(1782892800);
    // The clocks go from 02:00 to 03:00 at 01:00 UTC, so 03:00 is the first second after the gap.
    // It lies just one second after 01:59:59 in the next row.
    QTest::newRow("just after the skipped hour")
        << winter << QDate(2026, 3, 29) << QTime(3, 0) << Q_INT64_C(1774746000);
    QTest::newRow("just before the skipped hour")
        << winter << QDate(2026, 3, 29) << QTime(1, 59, 59) << Q_INT64_C(1774745999);
    // Without a zone argument QDateTime uses the program's local time, which initTestCase has set
    // to Berlin, so the expected moment is the same as in the first row.
    QTest::newRow("the program's local time")
        << QDateTime(winter.date(), winter.time()) << winter.date() << QTime(10, 0) << Q_INT64_C(1797930000);
    QTest::newRow("UTC") << winter.toUTC() << winter.date() << QTime(9, 0) << Q_INT64_C(1797930000);
    // The offset is 5 hours 30 minutes, so 14:30 is 09:00 UTC, the same moment as 10:00 in Berlin.
    QTest::newRow("a fixed offset") << QDateTime(winter.date(), winter.time(), Qt::OffsetFromUTC,
                                                 5 * 3600 + 1800)
                                    << winter.date() << QTime(14, 30) << Q_INT64_C(1797930000);
}

void TimeTextTest::shouldFindTheMomentThatShowsALocalTime()
{
    QFETCH(QDateTime, now);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(qint64, secondsSinceEpoch);

    const std::optional<QDateTime> moment = localMoment(now, date, time);
    // The optional must hold a value before the lines below look into it.
    QVERIFY(moment);
    QCOMPARE(moment->toSecsSinceEpoch(), secondsSinceEpoch);
    // The result must also show the asked date and time in its own zone, so a moment that is right
    // but given in UTC would fail in the Berlin rows.
    QCOMPARE(moment->date(), date);
    QCOMPARE(moment->time(), time);
}

void TimeTextTest::shouldTakeEitherMomentOfARepeatedLocalTime()
{
    // At the end of summer time 02:30 comes twice, at 00:30 and 01:30 UTC.
    const QDateTime now(QDate(2026, 10, 25), QTime(12, 0), berlin);
    const std::optional<QDateTime> moment = localMoment(now, now.date(), QTime(2, 30));
    QVERIFY(moment);
    // 00:30 UTC is 02:30 in summer time, two hours ahead, and 3600 seconds later 01:30 UTC is
    // 02:30 again, one hour ahead. The test accepts either, so callers can't rely on getting the
    // first.
    const qint64 first = QDateTime(now.date(), QTime(0, 30), QTimeZone::utc()).toSecsSinceEpoch();
    QVERIFY2(moment->toSecsSinceEpoch() == first || moment->toSecsSinceEpoch() == first + 3600,
             qPrintable(moment->toUTC().toString(Qt::ISODate)));
}

// Both ends of the gap are tested: 02:00:00 and 02:59:59 don't exist, while 01:59:59 and 03:00 are
// found by shouldFindTheMomentThatShowsALocalTime.
void TimeTextTest::shouldRefuseALocalTimeThatTheZoneSkips_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");

    const QDateTime berlinNow(QDate(2026, 12, 22), QTime(14, 5, 9), berlin);
    const QDate berlinChange(2026, 3, 29);
    QTest::newRow("Berlin, start of the gap") << berlinNow << berlinChange << QTime(2, 0);
    QTest::newRow("Berlin, inside the gap") << berlinNow << berlinChange << QTime(2, 30);
    QTest::newRow("Berlin, end of the gap") << berlinNow << berlinChange << QTime(2, 59, 59);
    // Here the current moment is on the day of the change itself, already in summer time, and the
    // skipped hour must still be refused.
    QTest::newRow("Berlin, Set Time on the day of the change")
        << QDateTime(berlinChange, QTime(12, 0), berlin) << berlinChange << QTime(2, 15);
    // New York changes on another day than Berlin, so this fails if the program's own zone is used
    // instead of the zone of the given moment.
    QTest::newRow("New York") << QDateTime(QDate(2026, 1, 1), QTime(12, 0), QTimeZone("America/New_York"))
                              << QDate(2026, 3, 8) << QTime(2, 30);
    QTest::newRow("the program's local time")
        << QDateTime(berlinNow.date(), berlinNow.time()) << berlinChange << QTime(2, 30);
}

void TimeTextTest::shouldRefuseALocalTimeThatTheZoneSkips()
{
    QFETCH(QDateTime, now);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QCOMPARE(localMoment(now, date, time), std::nullopt);
}

void TimeTextTest::shouldExplainASkippedTime()
{
    // The whole text is compared, so a change of wording must be made here too. It shows the date
    // and the time in the locale's form, and the time with its seconds, 02:30:00, as the clock
    // does.
    QCOMPARE(skippedTimeRefusal(QLocale(u"en_GB"_s), QDate(2026, 3, 29), QTime(2, 30)),
             u"The clock was not set, and the system was not asked to: 29/03/2026 02:30:00 does not exist "
             u"in this time zone, whose clocks skip it (as when summer time begins). Choose another time."_s);
}

// No GUI application is needed, since the fit takes its measuring function from the caller and the
// test never touches a font. The include that follows is needed because a class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TimeTextTest)
#include "timetexttest.moc"
