/*
 * Turns a typed time or date into the distance the clock must move from now, or into a text saying
 * why it cannot. The half that was not typed comes from now, and both paths meet in one helper
 * that checks the joined moment. Because the result is a difference, it still fits after the clock
 * has run on.
 */
#include "clocksetting.h"

#include "time/timetext.h"

#include <QDateTime>
#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

ClockSetting settingFor(const QLocale &locale, const QDateTime &now, const QDate &date, const QTime &time)
{
    const std::optional<QDateTime> moment = localMoment(now, date, time);
    if (!moment)
        return {std::nullopt, skippedTimeRefusal(locale, date, time)};
    // Signed: from 10:00:20 to 10:05:00 is 280000 ms, and an earlier moment gives a negative
    // value.
    return {std::chrono::milliseconds(now.msecsTo(*moment)), QString()};
}

} // namespace

ClockSetting settingForTime(const QLocale &locale, const QDateTime &now, const QString &text)
{
    const std::optional<QTime> time = readTimeText(locale, text);
    if (!time)
        return {std::nullopt, u"Incorrect Time Format (please use HH:MM)"_s};
    return settingFor(locale, now, now.date(), *time);
}

QString dateFormatRefusal(const QLocale &locale)
{
    // Where the locale writes the day first, the pattern that the message has always named is right.
    if (readsDayFirst(locale))
        return u"Incorrect Date Format (please use DD/MM/YYYY)"_s;
    return u"Incorrect Date Format (please use %1)"_s.arg(datePattern(locale));
}

ClockSetting settingForDate(const QLocale &locale, const QDateTime &now, const QString &text)
{
    const QList<DateReading> readings = readDateTextWays(locale, text);
    if (readings.isEmpty())
        return {std::nullopt, dateFormatRefusal(locale)};
    // An ambiguous date is refused, not guessed; the message names just the first two readings.
    if (readings.size() > 1) {
        const DateReading &one = readings.at(0);
        const DateReading &other = readings.at(1);
        return {std::nullopt,
                u"The clock was not set: %1 can mean %2 (read as %3) or %4 (read as %5). This locale reads "
                u"dates as %6; type the date as %7 or %8 (YYYY-MM-DD), which reads only one way."_s.arg(
                    text, locale.toString(one.date, QLocale::LongFormat), one.pattern,
                    locale.toString(other.date, QLocale::LongFormat), other.pattern, datePattern(locale),
                    one.date.toString(Qt::ISODate), other.date.toString(Qt::ISODate))};
    }
    // Keeping the time of day to the millisecond makes the move whole days, save where the UTC
    // offset changes between the dates.
    return settingFor(locale, now, readings.front().date, now.time());
}

std::optional<QDateTime> momentToSet(const QDateTime &now, const ClockSetting &setting)
{
    // A refusal and a zero difference, such as today's date typed again, both give no moment.
    if (!setting.difference || *setting.difference == std::chrono::milliseconds::zero())
        return std::nullopt;
    return now.addMSecs(setting.difference->count());
}

std::chrono::milliseconds differenceTo(const QDateTime &current, const QDateTime &moment)
{
    return std::chrono::milliseconds(current.msecsTo(moment));
}
