#pragma once

#include "widgets/messageboxes.h"

// The message boxes of the running program, each a ScreenBoundBox (widgets/screenboundbox.h).
class ScreenBoundMessageBoxes final : public MessageBoxes
{
public:
    void showMessage(QWidget *parent, const QString &text, const QString &details) override;
    bool askQuestion(QWidget *parent, const QString &question) override;
};
