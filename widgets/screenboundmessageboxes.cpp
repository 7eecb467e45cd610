#include "screenboundmessageboxes.h"

#include "widgets/screenboundbox.h"

void ScreenBoundMessageBoxes::showMessage(QWidget *parent, const QString &text, const QString &details)
{
    // A parentless box would end the program when closed while no other ordinary window is open.
    ScreenBoundBox box(text, details, parent);
    box.exec();
}

bool ScreenBoundMessageBoxes::askQuestion(QWidget *parent, const QString &question)
{
    ScreenBoundBox box(question, QString(), parent, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
