#include "timetext.h"

#include <QLocale>
#include <QTime>

QString clockTimeFormat(const QLocale &locale)
{
    const QString longFormat = locale.timeFormat(QLocale::LongFormat);
    QString format;
    format.reserve(longFormat.size());
    bool quoted = false;
    for (const QChar c : longFormat) {
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            format += c;
    }
    return format.trimmed();
}

QString clockTimeText(const QLocale &locale, const QTime &time)
{
    return locale.toString(time, clockTimeFormat(locale));
}
