#pragma once

#include <QRect>
#include <QString>
#include <optional>

// Twips are 1/1440 of a logical inch: 15 to the pixel at 96 dots per inch.
namespace Twips {

constexpr double perInch = 1440.0;

// A length in twips in pixels on a screen of the given logical DPI, unrounded: an infinity stays one.
double toPixelsF(double twips, qreal logicalDpi);

// The nearest whole pixel to a length in twips on a screen of the given logical DPI.
int toPixels(double twips, qreal logicalDpi);

double fromPixels(int pixels, qreal logicalDpi);

// A rectangle laid out in twips, in pixels.
QRect toPixels(const QRect &twips, qreal logicalDpi);

// A position as options.txt stores it: a decimal number of at most 64 characters, blanks around it
// allowed; one beyond the single-precision range is an infinity of its sign, which lies beyond every
// screen. Regional separators are not used, since the program itself writes plain integers.
[[nodiscard]] std::optional<float> fromText(const QString &text);

} // namespace Twips
