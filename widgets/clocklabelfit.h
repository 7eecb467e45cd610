#pragma once

#include "time/timetext.h"

class QFont;
class QFontMetrics;
class QLabel;
class QLocale;
class QString;

// The width of a label in which the text, centred, shows all its ink with the label's first and last
// columns blank. The advance may be wider: the outer pixels of the first and last glyphs are often blank.
[[nodiscard]] int widthShowingAllInk(const QFontMetrics &metrics, const QString &text);

// What a fit of the label depends on besides the fonts installed, as the key that it is kept under between
// starts: the texts that the fit measures (clockTimeTextsDigest(), which follows the locale's time and
// number settings), Qt's version, the font, the label's width, and the logical dots per inch and pixel
// ratio of the screen that the label is on when asked.
[[nodiscard]] QString clockLabelFitKey(const QLocale &locale, const QLabel &label, const QFont &font);

// The clock's time format and font size for a label of fixed size that shows the time centred in a font
// designed at font's size: fitClockTime(), measured with the label's own metrics of that font.
[[nodiscard]] ClockTimeFit fitClockLabel(const QLocale &locale, const QLabel &label, const QFont &font);
