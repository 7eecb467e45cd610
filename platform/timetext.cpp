/*
 * Writes times and dates in a locale's manner, reads them back from typed text, and joins a date
 * and a time into a moment in the zone of another one. The two readers try their formats in a
 * fixed order and return the first valid result, or nullopt when none fits. They use the same
 * adapted formats as the writers, so a change to clockTimeFormat() or withFourDigitYears() affects
 * both directions.
 */
#include "timetext.h"

#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// The format with every two-digit year ("yy", outside quotes) widened to four digits.
QString withFourDigitYears(const QString &format)
{
    // Turns "d/M/yy" into "d/M/yyyy" and leaves "d/M/yyyy" and a quoted 'yy' alone. A doubled
    // quote, which stands for a literal one, flips the flag twice and so changes nothing.
    QString widened;
    widened.reserve(format.size() + 2);
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u'y') {
            widened += c;
            ++i;
            continue;
        }
        // Measures the whole run of y first; otherwise "yyyy" would pass for two short years and
        // grow to eight letters.
        qsizetype end = i;
        while (end < format.size() && format.at(end) == u'y')
            ++end;
        widened += end - i == 2 ? u"yyyy"_s : format.sliced(i, end - i);
        i = end;
    }
    return widened;
}

// Qt also reads signed years; a date the user types has a positive one.
std::optional<QDate> plausible(const QDate &date)
{
    if (!date.isValid() || date.year() < 1)
        return std::nullopt;
    return date;
}

} // namespace

QString clockTimeFormat(const QLocale &locale)
{
    const QString longFormat = locale.timeFormat(QLocale::LongFormat);
    QString format;
    format.reserve(longFormat.size());
    bool quoted = false;
    // Drops each t outside quotes, so "HH:mm:ss t" and "HH:mm:ss tttt" both become "HH:mm:ss" once
    // the space left over is trimmed. A quoted t belongs to a word and stays.
    for (const QChar c : longFormat) {
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            format += c;
    }
    return format.trimmed();
}

QString clockTimeText(const QLocale &locale, const QTime &time)
{
    return locale.toString(time, clockTimeFormat(locale));
}

std::optional<QTime> readTimeText(const QLocale &locale, const QString &text)
{
    for (const QString &format : {locale.timeFormat(QLocale::ShortFormat), clockTimeFormat(locale)}) {
        if (const QTime time = locale.toTime(text, format); time.isValid())
            return time;
    }
    // Lets a user type "14:05" even where the locale's own formats want a 12-hour time with AM or
    // PM.
    for (const QString &format : {u"H:mm"_s, u"H:mm:ss"_s}) {
        if (const QTime time = QLocale::c().toTime(text, format); time.isValid())
            return time;
    }
    return std::nullopt;
}

std::optional<QDate> readDateText(const QLocale &locale, const QString &text)
{
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    const QString wideFormat = withFourDigitYears(shortFormat);
    // Four-digit years go first, so that a year typed in full is not touched by the century shift
    // below. With "d/M/yy", 5/3/24 fails here, is then read as 1924 and becomes 2024.
    if (const auto date = plausible(locale.toDate(text, wideFormat)))
        return date;
    if (wideFormat != shortFormat) {
        // Qt puts two-digit years in the 1900s.
        if (const auto date = plausible(locale.toDate(text, shortFormat)))
            return date->addYears(100);
    }
    if (const auto date = plausible(locale.toDate(text, QLocale::LongFormat)))
        return date;
    const QLocale c = QLocale::c();
    // Comes after the locale's formats, so it decides only what they reject: where the month goes
    // first, 25/12/2024 is read here as 25 December, while 3/4/2024 has already been taken as 4
    // March.
    if (const auto date = plausible(c.toDate(text, u"dd/MM/yyyy"_s)))
        return date;
    return plausible(c.toDate(text, u"yyyy-MM-dd"_s));
}

QString dateText(const QLocale &locale, const QDate &date)
{
    const QString text = locale.toString(date, withFourDigitYears(locale.dateFormat(QLocale::ShortFormat)));
    // Text that does not read back as the same date gives way to the ISO form, which
    // readDateText() knows as its last format.
    return readDateText(locale, text) == date ? text : date.toString(Qt::ISODate);
}

std::optional<QDateTime> localMoment(const QDateTime &now, const QDate &date, const QTime &time)
{
    // A moment with a named zone must pass on the zone itself, because the spec and offset alone
    // would lose its summer time rules.
    const QDateTime moment = now.timeSpec() == Qt::TimeZone
                                 ? QDateTime(date, time, now.timeZone())
                                 : QDateTime(date, time, now.timeSpec(), now.offsetFromUtc());
    // Qt marks a skipped local time invalid, or moves it past the gap.
    if (!moment.isValid() || moment.date() != date || moment.time() != time)
        return std::nullopt;
    return moment;
}

QString skippedTimeRefusal(const QLocale &locale, const QDate &date, const QTime &time)
{
    return u"The system did not change the clock: %1 %2 does not exist in this time zone, whose clocks "
           u"skip it (as when summer time begins). Choose another time."_s.arg(dateText(locale, date),
                                                                               clockTimeText(locale, time));
}
