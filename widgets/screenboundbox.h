#pragma once

#include <QMessageBox>

// A message box titled with the program's name that keeps to the screen. Where the whole text would make
// it taller than the screen, the box shows as much of the text's beginning as fits, measured by the box's
// own layout, and the whole text under "Show Details...", which scrolls. The text may quote a file or the
// user: it is shown as plain text.
class ScreenBoundBox : public QMessageBox
{
public:
    ScreenBoundBox(const QString &text, const QString &details, QWidget *parent,
                   QMessageBox::StandardButtons buttons = QMessageBox::Ok);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool fits() const;
    // The whole text, and the details after it.
    QString allOf() const;
    // The first length characters, never half of a pair, ended by an ellipsis.
    QString beginning(qsizetype length) const;

    const QString m_text;
    const QString m_details;
};
