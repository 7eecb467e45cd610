#pragma once

#include <QKeyEvent>

// A key as it is held: the key itself, not what it types, since a shift let go first turns the release of
// ":" into one of ";". Without a native code (as in tests), the key that Qt names.
inline quint32 heldKey(const QKeyEvent &event)
{
    return event.nativeScanCode() ? event.nativeScanCode() : quint32(event.key()) | 0x80000000U;
}
