#pragma once

#include <QGuiApplication>
#include <QScreen>

// The logical DPI of the screen that both windows' twips are laid out for.
inline qreal primaryLogicalDpi()
{
    return QGuiApplication::primaryScreen()->logicalDotsPerInch();
}
