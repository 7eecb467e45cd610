#pragma once

#include "widgets/messageboxes.h"

#include <QList>
#include <QStringList>
#include <functional>

// Message boxes that are recorded instead of shown.
class FakeMessageBoxes final : public MessageBoxes
{
public:
    void showMessage(QWidget *parent, const QString &text, const QString &details) override
    {
        messages << text;
        messageDetails << details;
        messageOwners << parent;
        if (whileShown)
            whileShown();
    }
    bool askQuestion(QWidget *parent, const QString &question) override
    {
        questions << question;
        messageOwners << parent;
        if (whileShown)
            whileShown();
        return answerYes;
    }

    QStringList messages;
    // The details of each message, empty where it has none.
    QStringList messageDetails;
    // The window that each message belonged to.
    QList<const QWidget *> messageOwners;
    // The questions asked, and what the user answers to each.
    QStringList questions;
    bool answerYes = true;
    // What happens while a message box is open, as its modal wait delivers events.
    std::function<void()> whileShown;
};
