/*
 * Turns typed text into a signed distance for the clock to move, taking the untyped date or time
 * from now; unreadable text or a skipped local time gives a refusal instead.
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
    // Negative when the clock must go back: at 10:00:00, a typed 09:30 gives -1800000 ms.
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

ClockSetting settingForDate(const QLocale &locale, const QDateTime &now, const QString &text)
{
    const std::optional<QDate> date = readDateText(locale, text);
    if (!date)
        return {std::nullopt, u"Incorrect Date Format (please use DD/MM/YYYY)"_s};
    // The seconds and milliseconds of now carry over, so only the date changes.
    return settingFor(locale, now, *date, now.time());
}
