#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QScreen>

// What both windows share of their look: the grey behind them, and the screen their twips are laid out
// for.
inline QColor windowBackColor()
{
    return QColor(0x80, 0x80, 0x80);
}

inline qreal primaryLogicalDpi()
{
    return QGuiApplication::primaryScreen()->logicalDotsPerInch();
}
