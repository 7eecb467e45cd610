#pragma once

#include <QString>
#include <chrono>
#include <optional>

class QDateTime;
class QLocale;

// What "Set Time" or "Set Date" asks of the system: to move its clock by a difference, or nothing, with
// the reason to tell the user.
struct ClockSetting
{
    // How far the system clock must move, counted from now; absent when the text cannot be set.
    std::optional<std::chrono::milliseconds> difference;
    // Why nothing is asked, for the user; empty when the difference is given.
    QString refusal;

    friend bool operator==(const ClockSetting &, const ClockSetting &) = default;
};

// The typed time of day on now's own date (readTimeText()), in the time zone of now.
[[nodiscard]] ClockSetting settingForTime(const QLocale &locale, const QDateTime &now, const QString &text);

// The typed date at now's own time of day (readDateTextWays()), in the time zone of now. A text that can
// mean two dates is refused with both, and the order in which the locale reads dates.
[[nodiscard]] ClockSetting settingForDate(const QLocale &locale, const QDateTime &now, const QString &text);

// Why a text is no date, for the user: the pattern in which the locale writes dates.
QString dateFormatRefusal(const QLocale &locale);
