#include "clocklabelfit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QStringList>
#include <algorithm>

int widthShowingAllInk(const QFontMetrics &metrics, const QString &text)
{
    const int advance = metrics.horizontalAdvance(text);
    const QRect ink = metrics.tightBoundingRect(text);
    // The ink's box is the glyphs' outlines in whole pixels; drawn smoothed and centred on a fractional
    // advance, the ink reaches a pixel further, so a blank column is kept on each side.
    constexpr int blankColumns = 2;
    return std::max(advance - 2 * ink.left(), 2 * (ink.left() + ink.width()) - advance) + blankColumns;
}

QString clockLabelFitKey(const QLocale &locale, const QLabel &label, const QFont &font)
{
    return QStringList{QString::fromLatin1(clockTimeTextsDigest(locale)),
                       QString::fromLatin1(qVersion()),
                       font.families().join(u','),
                       font.toString(),
                       QString::number(label.width()),
                       QString::number(label.logicalDpiY()),
                       QString::number(label.devicePixelRatioF())}
        .join(u' ');
}

ClockTimeFit fitClockLabel(const QLocale &locale, const QLabel &label, const QFont &font)
{
    return fitClockTime(locale, label.width(), font.pointSizeF(),
                        [&label, &font](const QString &text, qreal size) {
                            QFont sized = font;
                            sized.setPointSizeF(size);
                            return widthShowingAllInk(QFontMetrics(sized, &label), text);
                        });
}
