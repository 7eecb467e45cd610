#pragma once

#include "menu/frmmenu.h"

#include <QApplication>

// The options window that is open, or null.
inline frmMenu *openMenu()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *menu = qobject_cast<frmMenu *>(window); menu && menu->isVisible())
            return menu;
    }
    return nullptr;
}
