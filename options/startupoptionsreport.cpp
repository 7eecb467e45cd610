/*
 * Collects what could not be used of the stored options while the clock starts, and joins it into
 * one text. Entries go in through take() in file order; each is either kept as the value in use or
 * becomes a problem. takeOffEveryScreen() and takeUnreadablePicture() quote the entries taken so
 * far, so they belong after the last take(). problems() puts the parts in a fixed order, and
 * report() sets the heading above them.
 */
#include "startupoptionsreport.h"

#include "base/messagetext.h"
#include "base/twips.h"

#include <QLocale>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Beyond this X11 cannot place a window.
constexpr double largestPixelPosition = 32767;
// The report names the first few problems only, each entry cut short: a file edited into a million bad
// lines, or into a line of megabytes, still gives a message that fits on the screen.
constexpr qsizetype reportedProblems = 5;
constexpr qsizetype reportedEntryLength = 200;

// Only the value is cut, never the key: 200 characters stay whole, while of 201 the first 200 are
// kept and the ellipsis marks the cut.
QString shortEntry(QStringView key, QStringView value)
{
    const QString entry = key.toString().append(value.left(reportedEntryLength));
    return value.size() <= reportedEntryLength ? entry : entry + u'…';
}

} // namespace

StartupOptionsReport::StartupOptionsReport(qreal logicalDpi)
    : m_logicalDpi(logicalDpi)
{}

void StartupOptionsReport::take(OptionsKey key, const QString &value)
{
    switch (key) {
    case OptionsKey::Top:
        takePosition(u"1=", value, u"top"_s, m_top);
        break;
    case OptionsKey::Left:
        takePosition(u"2=", value, u"left"_s, m_left);
        break;
    case OptionsKey::PicturePath:
        // A path of exactly LongestPicturePath characters is still taken. A longer one leaves the
        // path of an earlier entry in place.
        if (value.size() > LongestPicturePath)
            addProblem(u"3=", value,
                       u"the picture path is %1 characters long, more than the %2 that the clock takes. It "
                       u"was skipped."_s.arg(value.size())
                           .arg(LongestPicturePath));
        else
            m_picturePath = value;
        break;
    }
}

void StartupOptionsReport::takeReadError(const QString &error)
{
    m_readError = error;
}

void StartupOptionsReport::takePosition(QStringView key, const QString &value, const QString &name,
                                        Position &position)
{
    // The bound is one of pixels while the file holds twips, so the DPI decides: at 96 DPI a pixel
    // is 15 twips, and 491505 twips is the last position taken.
    const std::optional<float> twips = Twips::fromText(value);
    if (!twips) {
        addProblem(key, value, u"the %1 position is not a number. It was skipped."_s.arg(name));
        // Only skipped changes: twips and used keep an earlier usable entry, which still places
        // the clock.
        position.skipped = shortEntry(key, value);
    } else if (std::abs(Twips::toPixelsF(*twips, m_logicalDpi)) > largestPixelPosition) {
        addProblem(key, value,
                   u"the %1 position lies beyond where a window can be placed. It was skipped."_s.arg(name));
        position.skipped = shortEntry(key, value);
    } else {
        position.twips = *twips;
        position.used = shortEntry(key, value);
    }
}

void StartupOptionsReport::addProblem(QStringView key, const QString &value, const QString &what)
{
    // With seven bad entries, five are worded and m_unreported ends at 2.
    if (m_problems.size() < reportedProblems)
        m_problems += shortEntry(key, value) + u": "_s + what;
    else
        ++m_unreported;
}

QStringList StartupOptionsReport::problems() const
{
    // A copy, so that a second call does not add the closing sentences twice.
    QStringList problems = m_problems;
    if (m_unreported > 0)
        problems += u"%1 more entries could not be used either."_s.arg(m_unreported);
    if (!m_readError.isEmpty())
        problems += u"The file could not be read %1. The clock starts with no stored settings."_s.arg(
            bracketed(m_readError));
    for (const QString &problem : {m_offEveryScreen, m_unreadablePicture}) {
        if (!problem.isEmpty())
            problems += problem;
    }
    return problems;
}

QString StartupOptionsReport::report(const QString &filePath) const
{
    // The local list hides the method of the same name, hence this->.
    const QStringList problems = this->problems();
    if (problems.isEmpty())
        return QString();
    return u"Some settings in %1 could not be used:\n\n%2"_s.arg(filePath, problems.join(u"\n"_s));
}

QString StartupOptionsReport::placedBy(const Position &position, const QString &name, float twips,
                                       QStringView key)
{
    // An entry in use goes before a skipped one, even if the skipped one came later. The quoted
    // entry includes its key, so used is empty only when no entry was usable, even for an empty
    // value.
    if (!position.used.isEmpty())
        return u"by %1 for its %2"_s.arg(position.used, name);
    const QString why = position.skipped.isEmpty() ? u"as the file has no %1 line"_s.arg(key)
                                                   : u"because %1 was skipped"_s.arg(position.skipped);
    return u"by the default for its %1, %2, %3"_s.arg(
        name, QString::number(twips, 'g', QLocale::FloatingPointShortest), why);
}

void StartupOptionsReport::takeOffEveryScreen(float top, float left)
{
    m_offEveryScreen =
        u"The clock is placed %1 and %2. This position lies on no screen, so the clock "
        u"cannot be seen. To bring it back, delete the file or change its 1= and 2= lines."_s.arg(
            placedBy(m_top, u"top"_s, top, u"1="), placedBy(m_left, u"left"_s, left, u"2="));
}

void StartupOptionsReport::takeUnreadablePicture(const QString &reason)
{
    // Quotes the path as stored, not the file it was resolved to.
    m_unreadablePicture = u"%1: the picture could not be read %2. The clock shows no picture."_s.arg(
        shortEntry(u"3=", m_picturePath), bracketed(reason));
}
