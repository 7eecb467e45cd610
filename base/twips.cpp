#include "twips.h"

#include <QLocale>
#include <cmath>

namespace Twips {

double toPixelsF(double twips, qreal logicalDpi)
{
    return twips * logicalDpi / perInch;
}

int toPixels(double twips, qreal logicalDpi)
{
    return static_cast<int>(std::lround(toPixelsF(twips, logicalDpi)));
}

double fromPixels(int pixels, qreal logicalDpi)
{
    return pixels * perInch / logicalDpi;
}

QRect toPixels(const QRect &twips, qreal logicalDpi)
{
    return QRect(toPixels(twips.x(), logicalDpi), toPixels(twips.y(), logicalDpi),
                 toPixels(twips.width(), logicalDpi), toPixels(twips.height(), logicalDpi));
}

std::optional<float> fromText(const QString &text)
{
    // The conversion is slow to refuse a text, which counts in a file of a million bad lines, and takes
    // seconds over a line of megabytes; no position needs more than a few characters, and a finite number
    // begins with a digit, a sign or a point.
    constexpr qsizetype longestNumber = 64;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > longestNumber)
        return std::nullopt;
    const char16_t first = trimmed.front().unicode();
    if (!((first >= u'0' && first <= u'9') || first == u'+' || first == u'-' || first == u'.'))
        return std::nullopt;
    bool ok = false;
    const float value = QLocale::c().toFloat(trimmed, &ok);
    // A number too large for single precision is refused as an infinity; text that is no number as 0.
    if (!ok && std::isinf(value))
        return value;
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace Twips
