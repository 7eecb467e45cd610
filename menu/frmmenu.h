#pragma once

#include "menu/focuswhilewaiting.h"
#include "widgets/twipslayout.h"

#include <QLocale>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

class Clock;
struct ClockSetting;
class ClockSetter;
class ClockSettingConversation;
class PictureSource;
class QDateTime;
class QImage;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class MessagesAfterInput;
class PositionBar;

// What the options window uses of the system.
struct MenuCapabilities
{
    const Clock &clock;
    PictureSource &pictures;
    ClockSetter &clockSetter;
};

// The options window: asks for the clock to move, to show another picture or to close, sets the system
// clock, and closes itself. It knows the clock only through what its signals ask. While it is open, the
// captions of lblTopVal and lblLeftVal are the position that SaveOptions stores, whatever the scroll bars or
// the clock itself show.
class frmMenu : public QWidget
{
    Q_OBJECT

public:
    // optionsFolder is the folder whose options.txt the window reads and writes (options/optionslocation.h).
    // pictureSize is the part of a picture that the clock shows, all that "Set" needs to read of one.
    // messages outlives this window, and so also shows the time service's answers that come after it
    // has closed.
    frmMenu(const MenuCapabilities &uses, const QString &optionsFolder, const QSize &pictureSize,
            MessagesAfterInput &messages);
    ~frmMenu() override;

    // How much the window was enlarged from its twips layout so that the default font fits; 1 where it
    // fits as drawn.
    qreal layoutScale() const { return m_layoutScale; }

Q_SIGNALS:
    // The user moved the clock with a scroll bar: its outer top or left corner, in twips. Emitted before
    // the value label changes and the options file is written.
    void topChosen(float twips);
    void leftChosen(float twips);
    // "Set" read a new background picture, or the empty one for an empty path; emitted when the picture
    // has been read, which may be a while after the press, and before the path is stored. Closing this
    // window before then gives the picture up.
    void pictureChosen(const QImage &picture);
    // "Close Clock": the clock should close, and so end the program; this window closes next.
    void closeClockRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Load();
    void ShowStoredOptions();
    // An empty text once the options file holds the window's values, else what to tell the user.
    [[nodiscard]] QString SaveOptions();
    void saveAfterStep(PositionBar *bar);
    void place(QWidget *control, const QString &name, const QString &accessibleName, const QRect &twips);
    void showStoredTop(const QString &text);
    void showStoredLeft(const QString &text);

    void cmdExit_Click();
    void cmdCloseAll_Click();
    void HScroll1_Change();
    void VScroll1_Change();
    void cmdSetImg_Click();
    void cmdSetTime_Click();
    void cmdSetDate_Click();
    // Asks the system for setting, read from a press of pressed at the moment now.
    void setClock(QPushButton *pressed, const QDateTime &now, const ClockSetting &setting);
    // From a press of "Set Time" or "Set Date" until the system answers, or the user is told that it has
    // not, the window shows that the request is under way.
    void showWaitStarted();
    void showWaitEnded();
    void askToTurnOffTimeSync(const QString &question);

    const MenuCapabilities m_uses;
    const QString m_optionsFolder;
    const QSize m_pictureSize;
    MessagesAfterInput &m_messages;
    QLocale m_locale;
    QString m_loadProblem;
    FocusWhileWaiting m_focusWhileWaiting;
    // The button of the press that a wait starting now is for.
    QPointer<QPushButton> m_pressed;
    TwipsLayout m_layout;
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
    ClockSettingConversation *const m_clockSetting;
};
