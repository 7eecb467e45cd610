/*
 * Puts a path, a reason or a number into fixed sentences; it opens no file, so the caller brings
 * all facts.
 */
#include "optionsmessages.h"

using namespace Qt::StringLiterals;

QString optionsWindowReadFailure(const QString &file, const QString &reason)
{
    // Both texts go in by one arg call, so a %1 or %2 inside a path stays as it is.
    return u"The options file %1 could not be read (%2). The options window shows its starting values."_s.arg(
        file, reason);
}

QString optionsWindowPathTooLong(const QString &file, qsizetype length, qsizetype longest)
{
    return u"The picture path in %1 is %2 characters long, more than the %3 that the clock takes. "
           u"The path box starts empty, and the next save stores what it holds."_s.arg(
               file, QString::number(length), QString::number(longest));
}

QString optionsWindowSaveFailure(const QString &file, const QString &reason)
{
    return u"The options could not be saved to %1.\n\n%2"_s.arg(file, reason);
}
