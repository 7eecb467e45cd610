#include "timetext.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A piece of a date or time format: a quoted text, a run of one unquoted pattern letter, or one other
// unquoted character.
struct FormatUnit
{
    QString text;
    bool quoted = false;

    bool isField(char16_t letter) const { return !quoted && text.front() == letter; }
    bool isSeparator() const
    {
        return !quoted && text.size() == 1 && (text.front().isSpace() || text.front() == u',');
    }
};

std::vector<FormatUnit> formatUnits(const QString &format)
{
    std::vector<FormatUnit> units;
    for (qsizetype i = 0; i < format.size();) {
        qsizetype end = i + 1;
        const QChar c = format.at(i);
        if (c == u'\'') {
            // Two quotes in a row, inside quotes or out, stand for one.
            while (end < format.size() &&
                   (format.at(end) != u'\'' || (end + 1 < format.size() && format.at(end + 1) == u'\'')))
                end += format.at(end) == u'\'' ? 2 : 1;
            end = std::min(end + 1, format.size());
        } else if (isAsciiLetter(c)) {
            while (end < format.size() && format.at(end) == c)
                ++end;
        }
        units.push_back({format.sliced(i, end - i), c == u'\''});
        i = end;
    }
    return units;
}

bool isBracketPair(const FormatUnit &open, const FormatUnit &close)
{
    return !open.quoted && !close.quoted &&
           ((open.text == u"("_s && close.text == u")"_s) || (open.text == u"["_s && close.text == u"]"_s));
}

// The units as a format that Qt reads. Qt 6.4 prints the day period "B" of newer locale data as the
// letter itself; the nearest that it knows is AM or PM.
QString joined(const std::vector<FormatUnit> &units)
{
    QString format;
    for (const FormatUnit &unit : units)
        format += unit.isField(u'B') ? u"AP"_s : unit.text;
    return format;
}

// The format without the time zone that it may hold, the brackets around the zone and the blanks or
// comma that part it from the time.
QString withoutZone(const std::vector<FormatUnit> &units)
{
    std::vector<FormatUnit> kept;
    kept.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!units[i].isField(u't')) {
            kept.push_back(units[i]);
            continue;
        }
        std::size_t end = i + 1;
        if (!kept.empty() && end < units.size() && isBracketPair(kept.back(), units[end])) {
            kept.pop_back();
            ++end;
        }
        const bool timeBefore = std::any_of(kept.cbegin(), kept.cend(),
                                            [](const FormatUnit &unit) { return !unit.isSeparator(); });
        if (timeBefore) {
            while (!kept.empty() && kept.back().isSeparator())
                kept.pop_back();
        } else {
            while (end < units.size() && units[end].isSeparator())
                ++end;
        }
        i = end - 1;
    }
    return joined(kept).trimmed();
}

// The marks that set the direction of the text around them: the locale's own texts hold them, invisible,
// and a user who types what is shown does not.
bool isDirectionMark(char32_t c)
{
    return c == U'\u200E' || c == U'\u200F' || c == U'\u061C' || (c >= U'\u202A' && c <= U'\u202E') ||
           (c >= U'\u2066' && c <= U'\u2069');
}

QString withoutDirectionMarks(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!isDirectionMark(c.unicode()))
            kept += c;
    }
    return kept;
}

// The text with the locale's own digits written as ASCII ones, and without direction marks.
QString withAsciiDigits(const QLocale &locale, const QString &text)
{
    const QList<uint> zeroDigit = locale.zeroDigit().toUcs4();
    const char32_t zero = zeroDigit.isEmpty() ? U'0' : zeroDigit.front();
    QString ascii;
    ascii.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (isDirectionMark(c))
            continue;
        if (zero != U'0' && c >= zero && c < zero + 10)
            ascii += QChar(static_cast<char16_t>(u'0' + (c - zero)));
        else
            ascii += QString::fromUcs4(&c, 1);
    }
    return ascii;
}

QString quotedLiteral(QString text)
{
    return u'\'' + text.replace(u"'"_s, u"''"_s) + u'\'';
}

bool startsDayPeriod(const FormatUnit &unit)
{
    return unit.isField(u'a') || unit.isField(u'A');
}

// The text read in format, a time format of the locale, by the C locale: Qt 6.4 reads neither the digits
// of some locales (those outside the Basic Multilingual Plane) nor, before the hour, the shorter of two
// day period texts. So the digits become ASCII ones and the day period a literal text, once for the
// morning and once for the afternoon.
std::optional<QTime> readAsCLocale(const QLocale &locale, const QString &text, const QString &format)
{
    const QString ascii = withAsciiDigits(locale, text);
    const std::vector<FormatUnit> units = formatUnits(withoutDirectionMarks(format));
    const bool hasDayPeriod = std::any_of(units.cbegin(), units.cend(), startsDayPeriod);
    for (int half = 0; half < (hasDayPeriod ? 2 : 1); ++half) {
        QString cFormat;
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (startsDayPeriod(units[i])) {
                QString field = units[i].text;
                if (i + 1 < units.size() && (units[i + 1].isField(u'p') || units[i + 1].isField(u'P')))
                    field += units[++i].text;
                cFormat += quotedLiteral(locale.toString(QTime(12 * half, 0), field));
            } else if (hasDayPeriod && units[i].isField(u'h')) {
                cFormat += QString(units[i].text.size(), u'H');
            } else {
                cFormat += units[i].text;
            }
        }
        const QTime time = QLocale::c().toTime(ascii, cFormat);
        if (time.isValid() && !hasDayPeriod)
            return time;
        if (time.isValid() && time.hour() >= 1 && time.hour() <= 12)
            return QTime(time.hour() % 12 + 12 * half, time.minute(), time.second());
    }
    return std::nullopt;
}

// The format with every two-digit year ("yy", outside quotes) widened to four digits.
QString withFourDigitYears(const QString &format)
{
    QString widened;
    for (const FormatUnit &unit : formatUnits(format))
        widened += unit.isField(u'y') && unit.text.size() == 2 ? u"yyyy"_s : unit.text;
    return widened;
}

// Qt also reads signed years; a date the user types has a positive one.
std::optional<QDate> plausible(const QDate &date)
{
    if (!date.isValid() || date.year() < 1)
        return std::nullopt;
    return date;
}

// Every time of day that can be the widest in the format: each hour (and so both day periods), with
// minutes and seconds of 58 and 59.
QStringList timesOfDay(const QLocale &locale, const QString &format)
{
    QStringList texts;
    for (int hour = 0; hour < 24; ++hour) {
        for (const int minute : {58, 59}) {
            for (const int second : {58, 59})
                texts << locale.toString(QTime(hour, minute, second), format);
        }
    }
    return texts;
}

} // namespace

QString clockTimeFormat(const QLocale &locale)
{
    return withoutZone(formatUnits(locale.timeFormat(QLocale::LongFormat)));
}

QString compactClockTimeFormat(const QLocale &locale)
{
    std::vector<FormatUnit> units = formatUnits(locale.timeFormat(QLocale::ShortFormat));
    const auto hour = std::find_if(units.begin(), units.end(), [](const FormatUnit &unit) {
        return unit.isField(u'h') || unit.isField(u'H');
    });
    auto minute = std::find_if(hour, units.end(), [](const FormatUnit &unit) { return unit.isField(u'm'); });
    const bool hasSeconds =
        std::any_of(units.cbegin(), units.cend(), [](const FormatUnit &unit) { return unit.isField(u's'); });
    if (minute == units.end() || hasSeconds)
        return withoutZone(units);
    // A word between the hours and the minutes ("14 h 05") names the hours, so it cannot part the
    // minutes from the seconds; the compact form parts all three with colons.
    std::vector<FormatUnit> separator(hour + 1, minute);
    const bool punctuation = std::none_of(separator.cbegin(), separator.cend(), [](const FormatUnit &unit) {
        return unit.quoted || std::any_of(unit.text.cbegin(), unit.text.cend(),
                                          [](QChar c) { return c.isLetter() || c.isMark(); });
    });
    if (separator.empty() || !punctuation) {
        separator = {{u":"_s}};
        minute = units.insert(units.erase(hour + 1, minute), separator.front()) + 1;
    }
    separator.push_back({QString(minute->text.size(), u's')});
    units.insert(minute + 1, separator.cbegin(), separator.cend());
    return withoutZone(units);
}

ClockTimeFit fitClockTime(const QLocale &locale, int width, qreal pointSize, const TextWidth &textWidth)
{
    // Measuring is what a fit costs at every start, so a size is given up at the first text that is too
    // wide, and once the compact format has been measured its texts are tried widest first.
    const auto fits = [width, &textWidth](const QStringList &texts, qreal size) {
        return std::all_of(texts.cbegin(), texts.cend(),
                           [&](const QString &text) { return textWidth(text, size) <= width; });
    };
    const QString longFormat = clockTimeFormat(locale);
    if (fits(timesOfDay(locale, longFormat), pointSize))
        return {longFormat, pointSize};
    const QString compact = compactClockTimeFormat(locale);
    std::vector<std::pair<int, QString>> measured;
    for (const QString &text : timesOfDay(locale, compact))
        measured.emplace_back(textWidth(text, pointSize), text);
    std::stable_sort(measured.begin(), measured.end(),
                     [](const auto &one, const auto &other) { return one.first > other.first; });
    const int compactWidth = measured.front().first;
    if (compactWidth <= width)
        return {compact, pointSize};
    QStringList widestFirst;
    for (const auto &entry : measured)
        widestFirst << entry.second;
    // Text widths follow the size only roughly (hinting, rounding to whole pixels), so the proportional
    // size is a start from which the size steps down until the text fits.
    constexpr qreal step = 0.25;
    constexpr qreal smallest = 5;
    qreal size = std::max(smallest, std::floor(pointSize * width / compactWidth / step) * step);
    while (size > smallest && !fits(widestFirst, size))
        size -= step;
    return {compact, size};
}

QByteArray clockTimeTextsDigest(const QLocale &locale)
{
    // Changed whenever fitClockTime() measures otherwise, so that no fit of an earlier version is taken.
    constexpr QByteArrayView measuring = "widest times of day, 1";
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(measuring);
    for (const QString &format : {clockTimeFormat(locale), compactClockTimeFormat(locale)}) {
        digest.addData(format.toUtf8() + '\n');
        for (const QString &text : timesOfDay(locale, format))
            digest.addData(text.toUtf8() + '\n');
    }
    return digest.result().toHex();
}

QString clockTimeFitText(const ClockTimeFit &fit)
{
    return QString::number(fit.pointSize) + u'\t' + fit.format;
}

std::optional<ClockTimeFit> readClockTimeFitText(const QLocale &locale, qreal pointSize, const QString &text)
{
    const qsizetype tab = text.indexOf(u'\t');
    bool isNumber = false;
    const qreal size = QLocale::c().toDouble(QStringView(text).left(tab), &isNumber);
    if (tab < 0 || !isNumber)
        return std::nullopt;
    const ClockTimeFit fit{text.mid(tab + 1), size};
    // In many locales both formats are one.
    const bool compactSize =
        size == pointSize || (size >= 5 && size < pointSize && size * 4 == std::floor(size * 4));
    if ((fit.format == compactClockTimeFormat(locale) && compactSize) ||
        (fit.format == clockTimeFormat(locale) && size == pointSize))
        return fit;
    return std::nullopt;
}

QString clockTimeText(const QLocale &locale, const QTime &time)
{
    return locale.toString(time, clockTimeFormat(locale));
}

std::optional<QTime> readTimeText(const QLocale &locale, const QString &text)
{
    const QString shortFormat = joined(formatUnits(locale.timeFormat(QLocale::ShortFormat)));
    const QString formats[] = {shortFormat, clockTimeFormat(locale), compactClockTimeFormat(locale)};
    // Qt 6.4 reads past the end of its buffer on a day period whose two texts differ in length.
    const bool qtReadsDayPeriods = locale.amText().size() == locale.pmText().size();
    for (const QString &format : formats) {
        const std::vector<FormatUnit> units = formatUnits(format);
        if (!qtReadsDayPeriods && std::any_of(units.cbegin(), units.cend(), startsDayPeriod))
            continue;
        if (const QTime time = locale.toTime(text, format); time.isValid())
            return time;
    }
    for (const QString &format : formats) {
        if (const auto time = readAsCLocale(locale, text, format))
            return time;
    }
    // The 24-hour form in the locale's digits too, also where the locale counts hours to twelve.
    for (const QString &format : {u"H:mm"_s, u"H:mm:ss"_s}) {
        if (const QTime time = QLocale::c().toTime(withAsciiDigits(locale, text), format); time.isValid())
            return time;
    }
    return std::nullopt;
}

QList<DateReading> readDateTextWays(const QLocale &locale, const QString &text)
{
    QList<DateReading> readings;
    const auto add = [&readings](const std::optional<QDate> &date, const QString &pattern) {
        const bool known = std::any_of(readings.cbegin(), readings.cend(),
                                       [&date](const DateReading &reading) { return reading.date == date; });
        if (date && !known)
            readings.append({*date, pattern});
    };
    const QLocale c = QLocale::c();
    // The locale's own digits and direction marks, or ASCII digits and none, as the user types what is
    // shown; Qt reads only the first.
    const QString ascii = withAsciiDigits(locale, text);
    const auto read = [&](const QString &format) {
        if (const auto date = plausible(locale.toDate(text, format)))
            return date;
        return plausible(c.toDate(ascii, withoutDirectionMarks(format)));
    };
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    const QString wideFormat = withFourDigitYears(shortFormat);
    const QString ownPattern = datePattern(locale);
    add(read(wideFormat), ownPattern);
    if (wideFormat != shortFormat) {
        // Qt puts two-digit years in the 1900s.
        if (const auto date = read(shortFormat))
            add(date->addYears(100), ownPattern);
    }
    add(plausible(locale.toDate(text, QLocale::LongFormat)), ownPattern);
    // One-digit fields too, as "3/1/2027".
    add(plausible(c.toDate(ascii, u"d/M/yyyy"_s)), u"DD/MM/YYYY"_s);
    add(plausible(c.toDate(ascii, u"yyyy-MM-dd"_s)), u"YYYY-MM-DD"_s);
    return readings;
}

std::optional<QDate> readDateText(const QLocale &locale, const QString &text)
{
    const QList<DateReading> readings = readDateTextWays(locale, text);
    if (readings.size() != 1)
        return std::nullopt;
    return readings.front().date;
}

QString datePattern(const QLocale &locale)
{
    QString pattern;
    for (const FormatUnit &unit :
         formatUnits(withoutDirectionMarks(withFourDigitYears(locale.dateFormat(QLocale::ShortFormat))))) {
        if (unit.isField(u'd') && unit.text.size() <= 2)
            pattern += u"DD"_s;
        else if (unit.isField(u'M') && unit.text.size() <= 2)
            pattern += u"MM"_s;
        else if (unit.isField(u'y'))
            pattern += u"YYYY"_s;
        else
            pattern +=
                unit.quoted ? unit.text.mid(1, unit.text.size() - 2).replace(u"''"_s, u"'"_s) : unit.text;
    }
    return pattern;
}

bool readsDayFirst(const QLocale &locale)
{
    for (const FormatUnit &unit : formatUnits(locale.dateFormat(QLocale::ShortFormat))) {
        if (unit.isField(u'd') || unit.isField(u'M') || unit.isField(u'y'))
            return unit.isField(u'd');
    }
    return false;
}

QStringList timeTextExamples(const QLocale &locale)
{
    const QTime example(19, 30);
    const QString inLocale = locale.toString(example, QLocale::ShortFormat);
    const QString everywhere = u"19:30"_s;
    if (inLocale == everywhere || readTimeText(locale, inLocale) != example)
        return {everywhere};
    return {inLocale, everywhere};
}

QString dateText(const QLocale &locale, const QDate &date)
{
    const QString text = locale.toString(date, withFourDigitYears(locale.dateFormat(QLocale::ShortFormat)));
    return readDateText(locale, text) == date ? text : date.toString(Qt::ISODate);
}

std::optional<QDateTime> localMoment(const QDateTime &now, const QDate &date, const QTime &time)
{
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
    return u"The clock was not set, and the system was not asked to: %1 %2 does not exist in this time "
           u"zone, whose clocks skip it (as when summer time begins). Choose another time."_s.arg(
               dateText(locale, date), clockTimeText(locale, time));
}
