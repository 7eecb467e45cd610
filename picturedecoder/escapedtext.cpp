#include "escapedtext.h"

#include <QByteArray>
#include <QList>
#include <QString>

using namespace Qt::StringLiterals;

namespace {

// A line or paragraph separator breaks the line in a text box, and the quotation marks would close or
// open the quotation that marks a decoder's words as its own.
bool isShownEscaped(char32_t character)
{
    switch (QChar::category(character)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return character != U'\n';
    default:
        return character == U'\u201c' || character == U'\u201d';
    }
}

} // namespace

QString escapedText(const QByteArray &bytes)
{
    // By code point: a format character beyond the first plane (a language tag, a musical beam) is two
    // UTF-16 units, neither of which is one.
    const QList<uint> characters = QString::fromUtf8(bytes).toUcs4();
    QString escaped;
    escaped.reserve(characters.size());
    for (const char32_t character : characters) {
        if (!isShownEscaped(character))
            escaped += QString::fromUcs4(&character, 1);
        else if (character < 0x100)
            escaped += u"\\x%1"_s.arg(uint(character), 2, 16, QChar(u'0'));
        else if (character < 0x10000)
            escaped += u"\\u%1"_s.arg(uint(character), 4, 16, QChar(u'0'));
        else
            escaped += u"\\U%1"_s.arg(uint(character), 8, 16, QChar(u'0'));
    }
    return escaped;
}
