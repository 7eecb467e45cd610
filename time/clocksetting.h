#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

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

// The moment that setting moves the system clock to, fixed when the button is pressed (now): the system
// may ask for authorisation first and moves its clock only then, so neither the time spent on a password
// nor a midnight passed meanwhile moves it. Absent when the setting is refused, and when it moves the
// clock by nothing: that changes nothing, and asking for it could still cost the user a password.
[[nodiscard]] std::optional<QDateTime> momentToSet(const QDateTime &now, const ClockSetting &setting);

// How far the system clock must move from current to show moment, taken when the request goes.
[[nodiscard]] std::chrono::milliseconds differenceTo(const QDateTime &current, const QDateTime &moment);
