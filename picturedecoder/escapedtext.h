#pragma once

class QByteArray;
class QString;

// What a decoder wrote, fit for a log on a terminal and for a quotation: its control and format
// characters but the line break (escape sequences among them, which a terminal would obey), line and
// paragraph separators and the quotation marks “ and ” shown as \xNN, \uNNNN or \UNNNNNNNN, and bytes that
// are no UTF-8 as U+FFFD.
[[nodiscard]] QString escapedText(const QByteArray &bytes);
