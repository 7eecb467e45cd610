#pragma once

#include <QString>

class QLocale;
class QTime;

// The format of the clock's time: the locale's long time format, which keeps the seconds, without the
// time zone that it ends in.
QString clockTimeFormat(const QLocale &locale);

QString clockTimeText(const QLocale &locale, const QTime &time);
