#pragma once

class QString;
class QWidget;

// The program's modal boxes; tests record them instead.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;

    // A modal box titled with the program's name, with the text and one OK button, and details, if not
    // empty, under "Show Details...". Its wait still delivers timer events, so the clock keeps running
    // behind it.
    virtual void showMessage(QWidget *parent, const QString &text, const QString &details) = 0;

    // A modal box like showMessage()'s, with the question and the buttons Yes, the default, and No,
    // which Escape presses: true for Yes.
    [[nodiscard]] virtual bool askQuestion(QWidget *parent, const QString &question) = 0;
};
