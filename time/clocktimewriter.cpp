#include "clocktimewriter.h"

#include <QTime>
#include <algorithm>

namespace {

// Where two texts of the same minute, at seconds whose digits all differ, part: the length of what
// comes before their seconds and of what comes after.
std::pair<qsizetype, qsizetype> secondsPlace(const QString &first, const QString &second)
{
    const auto [before, unused] = std::mismatch(first.cbegin(), first.cend(), second.cbegin(), second.cend());
    const auto [after, unused2] =
        std::mismatch(first.crbegin(), first.crend(), second.crbegin(), second.crend());
    return {before - first.cbegin(), after - first.crbegin()};
}

} // namespace

ClockTimeWriter::ClockTimeWriter(const QLocale &locale, const QString &format)
    : m_locale(locale),
      m_format(format),
      m_perMinute(!format.contains(u'z'))
{
    if (!m_perMinute)
        return;
    const auto [before, after] =
        secondsPlace(m_locale.toString(QTime(0, 0, 11), format), m_locale.toString(QTime(0, 0, 22), format));
    for (int second = 0; second < 60; ++second) {
        const QString text = m_locale.toString(QTime(0, 0, second), format);
        m_seconds[second] = text.sliced(before, text.size() - before - after);
    }
}

const QString &ClockTimeWriter::textOf(const QTime &time)
{
    QString &text = m_texts[m_turn];
    m_turn = 1 - m_turn;
    if (!m_perMinute) {
        text = m_locale.toString(time, m_format);
        return text;
    }
    if (const int minute = time.hour() * 60 + time.minute(); minute != m_minute) {
        const QString first = m_locale.toString(QTime(time.hour(), time.minute(), 11), m_format);
        const auto [before, after] =
            secondsPlace(first, m_locale.toString(QTime(time.hour(), time.minute(), 22), m_format));
        m_before = first.first(before);
        m_after = first.last(after);
        m_minute = minute;
    }
    // Kept capacity: resize() to nothing keeps the text's storage where no label shares it any more.
    text.resize(0);
    text.append(m_before).append(m_seconds[time.second()]).append(m_after);
    return text;
}
