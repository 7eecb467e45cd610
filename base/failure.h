#pragma once

#include <QString>

// How the program's operations report a failure: result, with the reason in errorString where the caller
// asked for one.
template <typename Result>
[[nodiscard]] Result failWith(Result result, QString *errorString, const QString &reason)
{
    if (errorString)
        *errorString = reason;
    return result;
}

[[nodiscard]] inline bool fail(QString *errorString, const QString &reason)
{
    return failWith(false, errorString, reason);
}
