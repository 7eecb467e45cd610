#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QDateTime;
class QLocale;
class QTime;

// The format of the clock's time: the locale's long time format, which keeps the seconds, without the
// time zone that it holds, the brackets around the zone and the blanks or comma before it. A day period
// that Qt cannot print becomes AM or PM.
QString clockTimeFormat(const QLocale &locale);

QString clockTimeText(const QLocale &locale, const QTime &time);

// The locale's short time format with the seconds after the minutes, parted from them as the hours are
// from the minutes (":" where a word parts them), cleaned as clockTimeFormat() is: "a h:mm" gives
// "a h:mm:ss".
QString compactClockTimeFormat(const QLocale &locale);

// How the clock shows the time: its format and its font size in points.
struct ClockTimeFit
{
    QString format;
    qreal pointSize = 0;

    friend bool operator==(const ClockTimeFit &, const ClockTimeFit &) = default;
};

// The width in pixels of a text in the clock's font at a size in points.
using TextWidth = std::function<int(const QString &text, qreal pointSize)>;

// The clock's format and size for a label width pixels wide whose design font is pointSize points: the
// clock's long format where the widest time of day (every hour, both day periods, minutes and seconds
// of 58 and 59) fits at that size, else the compact one; where even that does not fit, the compact one
// at the largest size, in steps of a quarter point down to 5 points, at which it fits.
[[nodiscard]] ClockTimeFit fitClockTime(const QLocale &locale, int width, qreal pointSize,
                                        const TextWidth &textWidth);

// What fitClockTime() measures for locale, digested: both formats and every text it measures in them. Where
// two locales give the same digest, the same fonts fit them alike.
QByteArray clockTimeTextsDigest(const QLocale &locale);

// A fit kept as one line of text between starts, and read back: only a fit that fitClockTime() can give for
// locale and a design font of pointSize points, so a line kept by another version, or made up, gives nothing.
QString clockTimeFitText(const ClockTimeFit &fit);
[[nodiscard]] std::optional<ClockTimeFit> readClockTimeFitText(const QLocale &locale, qreal pointSize,
                                                               const QString &text);

// A time of day typed by the user, read in the first of these forms that fits the whole text: the
// locale's short time format, its long one as the clock shows it (without the time zone), the compact one
// that the clock shows where the long one is too wide, each with the locale's digits or ASCII ones, then
// 24-hour H:MM or H:MM:SS. A day period that Qt cannot read is read as AM or PM. Anything else, blanks around
// the text included, and the empty text are no time.
[[nodiscard]] std::optional<QTime> readTimeText(const QLocale &locale, const QString &text);

// A date that a typed text can mean, and the pattern in which it reads so.
struct DateReading
{
    QDate date;
    // Such as "MM/DD/YYYY" for the locale's own order, "DD/MM/YYYY" or "YYYY-MM-DD".
    QString pattern;
};

// Every date that a text typed by the user can mean, the locale's own reading first: its short date
// format with a four-digit year (as dateText() writes it), the short format itself, where a two-digit year
// means 2000 to 2099, the long date format, then DD/MM/YYYY and YYYY-MM-DD. The short formats read the
// locale's digits or ASCII ones, with or without the direction marks that the locale writes. Anything
// else, blanks around the text included, and the empty text are no date. Two readings mean that the
// text is ambiguous (03/01/2027 in a month-first locale), and none may be taken for it.
[[nodiscard]] QList<DateReading> readDateTextWays(const QLocale &locale, const QString &text);

// The date of readDateTextWays() where there is exactly one.
[[nodiscard]] std::optional<QDate> readDateText(const QLocale &locale, const QString &text);

// The order in which the locale writes a short date, for the user: "MM/DD/YYYY" in en_US, "YYYY/MM/DD"
// in ja_JP.
QString datePattern(const QLocale &locale);

// Whether the locale's short date begins with the day, as DD/MM/YYYY does.
bool readsDayFirst(const QLocale &locale);

// Examples of 19:30 as readTimeText() reads it, for telling the user how to type a time: the locale's short
// format, where it reads back, then the 24-hour form that every locale reads.
QStringList timeTextExamples(const QLocale &locale);

// The date as the options window shows it: the locale's short date format with a four-digit year, so
// that readDateText() gives the same day back; YYYY-MM-DD in the few locales whose short text Qt cannot
// read back.
QString dateText(const QLocale &locale, const QDate &date);

// The moment at which the clock, in the time zone of now, shows date and time: what the system clock is
// set to. "Set Time" passes now's own date, "Set Date" now's own time of day. Empty when the zone skips
// that local time (the gap at the start of summer time): no moment shows it.
[[nodiscard]] std::optional<QDateTime> localMoment(const QDateTime &now, const QDate &date,
                                                   const QTime &time);

// Why a local time that localMoment() found skipped cannot be set, for the user.
QString skippedTimeRefusal(const QLocale &locale, const QDate &date, const QTime &time);
