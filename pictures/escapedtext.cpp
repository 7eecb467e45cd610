#include "escapedtext.h"

#include <QByteArray>
#include <QString>

using namespace Qt::StringLiterals;

QString escapedText(const QByteArray &bytes)
{
    // Malformed bytes become U+FFFD here, which passes through unescaped.
    const QString text = QString::fromUtf8(bytes);
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar character : text) {
        const uint code = character.unicode();
        const bool control =
            character.category() == QChar::Other_Control || character.category() == QChar::Other_Format;
        if (!control || code == uint(u'\n'))
            escaped += character;
        else if (code < 0x100)
            escaped += u"\\x%1"_s.arg(code, 2, 16, QChar(u'0'));
        else
            escaped += u"\\u%1"_s.arg(code, 4, 16, QChar(u'0'));
    }
    return escaped;
}
