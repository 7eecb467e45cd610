#pragma once

#include <QColor>

// The grey behind both windows.
inline QColor windowBackColor()
{
    return QColor(0x80, 0x80, 0x80);
}
