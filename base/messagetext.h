#pragma once

#include <QString>

// A detail of a message in brackets, such as a system's own error text, without the full stop that
// it may end in, so that the message's own stop after the bracket is the only one.
inline QString bracketed(QString detail)
{
    while (detail.endsWith(u'.'))
        detail.chop(1);
    return u'(' + detail + u')';
}
