/*
 * Converts between twips and pixels at a given logical resolution, rounding only on the way to
 * pixels, and reads a finite number from text by the rules of the C locale, whatever the user's
 * own.
 */
#include "twips.h"

#include <QLocale>
#include <cmath>

namespace Twips {

int toPixels(double twips, qreal logicalDpi)
{
    return static_cast<int>(std::lround(twips * logicalDpi / perInch));
}

double fromPixels(int pixels, qreal logicalDpi)
{
    return pixels * perInch / logicalDpi;
}

QRect toPixels(const QRect &twips, qreal logicalDpi)
{
    // Rounds position and size separately, so equal sizes stay equal wherever they stand, but a
    // right edge can differ by a pixel from its own rounded value.
    return QRect(toPixels(twips.x(), logicalDpi), toPixels(twips.y(), logicalDpi),
                 toPixels(twips.width(), logicalDpi), toPixels(twips.height(), logicalDpi));
}

std::optional<float> fromText(const QString &text)
{
    bool ok = false;
    const float value = QLocale::c().toFloat(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace Twips
