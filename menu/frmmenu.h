#pragma once

#include <QList>
#include <QLocale>
#include <QRect>
#include <QWidget>

class frmClock;
class QDate;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTime;
class PositionBar;
class Services;

// The options window: moves the clock, changes its picture, sets the system clock, and closes itself
// or the whole program. While it is open, the captions of lblTopVal and lblLeftVal are the position
// that SaveOptions stores, whatever the scroll bars or the clock itself show.
class frmMenu : public QWidget
{
    Q_OBJECT

public:
    frmMenu(Services &services, frmClock &clock);
    ~frmMenu() override;

    // How much the window was enlarged from its twips layout so that the default font fits; 1 where it
    // fits as drawn.
    qreal layoutScale() const { return m_layoutScale; }

Q_SIGNALS:
    // The window was closed; it is not shown again.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Load();
    void ShowStoredOptions();
    // An empty text once the options file holds the window's values, else what to tell the user.
    QString SaveOptions();
    void saveAfterStep(PositionBar *bar);
    void reportSaveProblem();
    void reportLoadProblem();
    void place(QWidget *control, const QString &name, const QString &accessibleName, const QRect &twips);
    void layOut();

    void cmdExit_Click();
    void cmdCloseAll_Click();
    void HScroll1_Change();
    void VScroll1_Change();
    void cmdSetImg_Click();
    void cmdSetTime_Click();
    void cmdSetDate_Click();
    void setSystemTime(const QDate &date, const QTime &time);

    Services &m_services;
    frmClock &m_clock;
    QLocale m_locale;
    QString m_loadProblem;
    QString m_saveProblem;
    QList<std::pair<QWidget *, QRect>> m_layout;
    qreal m_layoutScale = 1.0;

    QLabel *const Label1;
    QLineEdit *const txtPath;
    QPushButton *const cmdSetImg;
    QPushButton *const cmdExit;
    QPushButton *const cmdCloseAll;
    QGroupBox *const framePosition;
    PositionBar *const HScroll1;
    PositionBar *const VScroll1;
    QLabel *const Label2;
    QLabel *const Label3;
    QLabel *const lblTopVal;
    QLabel *const lblLeftVal;
    QLineEdit *const txtTime;
    QPushButton *const cmdSetTime;
    QPushButton *const cmdSetDate;
    QLineEdit *const txtDate;
};
