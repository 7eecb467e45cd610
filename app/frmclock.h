#pragma once

// Quorvane is a desktop clock of two windows.
//
// frmClock, this window, shows the time over a background picture at a place on the desktop that the
// user chose. At start it reads options.txt (options/optionsfile.h) for that place and picture,
// StartupOptionsReport decides what of it can be used, and ClockStartup (startup/clockstartup.h) where the
// clock stands, which picture it asks for and what the start-up report tells. A right-button press on it
// opens frmMenu (menu/frmmenu.h), the options window, which knows no clock: its scroll bars ask for a new top
// or left, its "Set" button for a new picture, and this window connects those requests to setTop(), setLeft()
// and setPicture(). After each such change the options window rewrites options.txt whole; it is the
// only writer of that file. Its other buttons set the system clock through the time service, close the
// options window, or ask this window to close and so end the program. Their messages wait in one queue
// (menu/messagesafterinput.h) that this window keeps for the life of the program, until the user's hands
// are free. Each side effect that the windows need of the system reaches them through a small interface
// beside the code that it describes, which the tests replace one by one: the current time (time/clock.h),
// the time service (time/clocksetter.h), the pictures (pictures/picturesource.h), message boxes
// (widgets/messageboxes.h), the start cache (storage/startcache.h) and the installed font families
// (fontfamilies/installedfontfamilies.h). The folder of options.txt is given to each window as it is made.
// Each folder is one library; what each may use: docs/architecture.md.

#include "startup/clockstartup.h"
#include "widgets/cachedclocklabelfit.h"

#include <QFont>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>

class Clock;
class ClockTimeWriter;
class ClockSetter;
class frmMenu;
class InstalledFontFamilies;
class LocalZone;
class MessageBoxes;
class MessagesAfterInput;
class PictureSource;
class QLabel;
class QScreen;
class SecondTicker;
class StartCache;

// What the clock window uses of the system; the time service is for the options window that it opens.
struct ClockCapabilities
{
    const Clock &clock;
    PictureSource &pictures;
    MessageBoxes &messageBoxes;
    ClockSetter &clockSetter;
    StartCache &startCache;
    const InstalledFontFamilies &fontFamilies;
};

class frmClock : public QWidget
{
    Q_OBJECT

public:
    // optionsFolder is the folder whose options.txt the windows read and write (options/optionslocation.h).
    frmClock(const ClockCapabilities &uses, const QString &optionsFolder);
    ~frmClock() override;

    // The outer top-left corner of the window on the desktop, in twips.
    float Top() const { return m_top; }
    float Left() const { return m_left; }
    void setTop(float twips);
    void setLeft(float twips);

    // The background, drawn at its natural size from the top-left corner; the null image leaves the
    // window grey.
    void setPicture(const QImage &picture);

    // The part of a picture that the window can show, in pixels.
    QSize visibleSize() const { return size(); }
    // The same for a window laid out for a primary screen of logicalDpi, before it is made: the window
    // keeps its size whatever its font needs.
    static QSize visibleSizeAt(qreal logicalDpi);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Load();
    void getReadyToShow();
    void ApplyStoredOptions();
    void timer_Timer(qint64 msecsSinceEpoch);
    void showTimeNow();
    void showTimeFit();
    void refitTimeOnItsScreen();
    void reportStartupProblems();
    ClockPlace placed(std::optional<float> top, std::optional<float> left) const;
    void moveToStoredPosition();
    void watchScreen(QScreen *screen);
    void followScreens();
    void showOptions();

    const ClockCapabilities m_uses;
    const QString m_optionsFolder;
    QLabel *const lblTime;
    // What the stored options and the screens give the start: ApplyStoredOptions() works it out, Load()
    // applies it.
    std::optional<ClockStartup> m_startup;
    SecondTicker *const m_ticker;
    LocalZone *const m_zone;
    // Screens change in bursts (a monitor goes, the others move up); the clock follows once they have.
    QTimer m_screensChanged;
    // Lives as long as the program, so a message outlives the options window that told it.
    MessagesAfterInput *const m_messages;
    QPixmap m_picture;
    QLocale m_locale;
    // The label's font as designed, and the size and format that fit its time to the label.
    QFont m_designFont;
    std::optional<CachedClockLabelFit> m_timeFit;
    // The time's text in the fit's format, written each second without allocating.
    std::unique_ptr<ClockTimeWriter> m_timeWriter;
    bool m_paintedBefore = false;
    float m_top = 0;
    float m_left = 0;
    StartupReport m_startupReport;
    // The options window while it is open; it is made afresh at each opening and deletes itself on closing.
    QPointer<frmMenu> m_menu;
};
