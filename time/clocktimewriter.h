#pragma once

#include <QLocale>
#include <QString>
#include <array>

class QTime;

// Writes the clock's time as QLocale::toString(time, format) does, once a second without allocating: the
// locale writes each new minute twice (at 11 and 22 seconds, whose digits differ in both places, which
// marks where the seconds stand), and in between only the seconds change, copied from the 60 texts of
// the seconds that the locale wrote once. A format with milliseconds is written by the locale each time.
class ClockTimeWriter
{
public:
    ClockTimeWriter(const QLocale &locale, const QString &format);

    const QString &format() const { return m_format; }

    // The text of time. The two texts that this returns take turns: the one before last is written over,
    // so that a label that holds the last one does not make the next one allocate.
    const QString &textOf(const QTime &time);

private:
    const QLocale m_locale;
    const QString m_format;
    const bool m_perMinute;
    std::array<QString, 60> m_seconds;
    int m_minute = -1;
    QString m_before;
    QString m_after;
    std::array<QString, 2> m_texts;
    std::size_t m_turn = 0;
};
