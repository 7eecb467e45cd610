#include "escapedtext.h"

#include <QByteArray>
#include <QString>

using namespace Qt::StringLiterals;

namespace {

// A line or paragraph separator breaks the line in a text box, and the quotation marks would close or
// open the quotation that marks a decoder's words as its own.
bool isShownEscaped(QChar character)
{
    switch (character.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return character != u'\n';
    default:
        return character == u'\u201c' || character == u'\u201d';
    }
}

} // namespace

QString escapedText(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar character : text) {
        const uint code = character.unicode();
        if (!isShownEscaped(character))
            escaped += character;
        else if (code < 0x100)
            escaped += u"\\x%1"_s.arg(code, 2, 16, QChar(u'0'));
        else
            escaped += u"\\u%1"_s.arg(code, 4, 16, QChar(u'0'));
    }
    return escaped;
}
