#include "frmclock.h"

#include "base/twips.h"
#include "fontfamilies/installedfontfamilies.h"
#include "menu/frmmenu.h"
#include "menu/messagesafterinput.h"
#include "menu/optionswindowwarmup.h"
#include "pictures/picturesource.h"
#include "placement/clockplacement.h"
#include "storage/startcache.h"
#include "time/clock.h"
#include "time/clocktimewriter.h"
#include "time/localzone.h"
#include "time/secondticker.h"
#include "widgets/cachedclocklabelfit.h"
#include "widgets/messageboxes.h"
#include "widgets/primarylogicaldpi.h"
#include "widgets/twipslayout.h"
#include "widgets/windowaccessible.h"
#include "widgets/windowbackcolor.h"
#include "windowhints/x11windowstate.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

constexpr int clockWidth = 3750;
constexpr int clockHeight = 3000;

StartupScreens currentScreens()
{
    const auto area = [](const QScreen *screen) {
        return ScreenArea{screen->geometry(), screen->availableGeometry(), screen->devicePixelRatio()};
    };
    StartupScreens screens{area(QGuiApplication::primaryScreen()), {}};
    for (const QScreen *screen : QGuiApplication::screens())
        screens.all << area(screen);
    return screens;
}

} // namespace

frmClock::frmClock(const ClockCapabilities &uses, const QString &optionsFolder)
    : m_uses(uses),
      m_optionsFolder(optionsFolder),
      lblTime(new QLabel(u"00:00:00"_s, this)),
      m_ticker(new SecondTicker([&clock = uses.clock] { return clock.currentMSecsSinceEpoch(); }, this)),
      m_zone(new LocalZone(this)),
      m_messages(new MessagesAfterInput(uses.messageBoxes, *this))
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Setting the flags clears this; the program ends when its last window closes.
    setAttribute(Qt::WA_QuitOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(u"Quorvane"_s);
    setObjectName(u"frmClock"_s);
    markAccessibleAsWindow(*this);

    lblTime->setObjectName(u"lblTime"_s);
    // A screen reader reads the time when asked, and hears of no change at each second; the window keeps
    // its name.
    markAccessibleAsQuietLabel(*lblTime);
    // Qt would look for a missing family among fontconfig's fallbacks before the next one, a sort of every
    // font installed, a few milliseconds of every start.
    m_designFont.setFamilies(m_uses.fontFamilies.hasFontFamily(u"Aura"_s)
                                 ? QStringList{u"Aura"_s, u"DejaVu Sans"_s}
                                 : QStringList{u"DejaVu Sans"_s});
    m_designFont.setStyleHint(QFont::SansSerif);
    m_designFont.setPointSizeF(9.75);
    // Before the layout measures the label's text: in the application's font it would load a font that
    // the clock never shows, a few milliseconds of every start.
    lblTime->setFont(m_designFont);
    // Nothing resizes the clock, whatever its font needs.
    TwipsLayout layout(*this, QSize(clockWidth, clockHeight), primaryLogicalDpi());
    layout.add(lblTime, QRect(195, 2625, 1215, 255));
    layout.apply(1.0);
    // A label of fixed size has no geometry to ask its window again for at each new text.
    lblTime->setFixedSize(lblTime->size());
    // The picture decodes in the decoder process while the time is fitted to its label.
    ApplyStoredOptions();
    m_uses.pictures.preparePicture(m_startup->picturePath(), visibleSize());
    lblTime->setAlignment(Qt::AlignCenter);
    lblTime->setTextFormat(Qt::PlainText);
    // The label keeps its size, so the text is fitted to it once, to show the whole time in any locale,
    // with the fit of the last start where it was kept for the same locale, font and screen, and checked
    // once the clock shows (refitTimeOnItsScreen()).
    m_timeFit.emplace(m_locale, *lblTime, m_designFont);
    m_timeFit->start(m_uses.startCache.cachedText(m_timeFit->key()));
    showTimeFit();
    // The label takes presses on its rectangle, so they do not reach the window.
    lblTime->setAttribute(Qt::WA_NoMousePropagation);

    connect(m_ticker, &SecondTicker::secondTurned, this, &frmClock::timer_Timer);
    connect(m_zone, &LocalZone::changed, this, &frmClock::showTimeNow);
    m_screensChanged.setSingleShot(true);
    m_screensChanged.setInterval(0);
    connect(&m_screensChanged, &QTimer::timeout, this, &frmClock::followScreens);
    for (QScreen *screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        watchScreen(screen);
        m_screensChanged.start();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, &m_screensChanged, qOverload<>(&QTimer::start));
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, &m_screensChanged, qOverload<>(&QTimer::start));

    Load();
}

frmClock::~frmClock()
{
    delete m_menu;
}

void frmClock::Load()
{
    m_ticker->start();
    const ClockPlace &place = m_startup->place();
    m_top = place.top;
    m_left = place.left;
    move(place.position);
    getReadyToShow();

    QImage picture;
    QString error;
    const bool loaded = m_uses.pictures.loadPicture(m_startup->picturePath(), visibleSize(), picture, &error);
    if (loaded)
        setPicture(picture);
    m_startupReport = m_startup->report(loaded ? std::nullopt : std::optional(error));
}

// What show() and the first paint would do otherwise, done before the wait for the picture, while it
// decodes in the decoder process: the native window made, still unmapped, and where there is a picture to
// wait for, the time drawn once off screen, which loads its font and glyphs.
void frmClock::getReadyToShow()
{
    create();
    if (m_startup->picturePath().isEmpty())
        return;
    QImage offScreen(lblTime->size(), QImage::Format_ARGB32_Premultiplied);
    offScreen.fill(Qt::transparent);
    lblTime->render(&offScreen);
}

void frmClock::ApplyStoredOptions()
{
    m_startup.emplace(ClockStartup::readOptions(m_optionsFolder, primaryLogicalDpi()), m_optionsFolder,
                      size(), currentScreens());
}

QSize frmClock::visibleSizeAt(qreal logicalDpi)
{
    return Twips::toPixels(QRect(0, 0, clockWidth, clockHeight), logicalDpi).size();
}

ClockPlace frmClock::placed(std::optional<float> top, std::optional<float> left) const
{
    const StartupScreens screens = currentScreens();
    return ClockPlacement(size(), primaryLogicalDpi(), screens.primary, screens.all).place(top, left);
}

void frmClock::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, &m_screensChanged, qOverload<>(&QTimer::start));
    connect(screen, &QScreen::availableGeometryChanged, &m_screensChanged, qOverload<>(&QTimer::start));
}

// The stored place stays the user's choice: nothing is written, and the clock goes back there as soon
// as a screen shows it again.
void frmClock::followScreens()
{
    move(placed(m_top, m_left).visiblePosition);
}

void frmClock::setTop(float twips)
{
    m_top = twips;
    moveToStoredPosition();
}

void frmClock::setLeft(float twips)
{
    m_left = twips;
    moveToStoredPosition();
}

void frmClock::moveToStoredPosition()
{
    move(placed(m_top, m_left).position);
}

void frmClock::setPicture(const QImage &picture)
{
    m_picture = QPixmap::fromImage(picture);
    update();
}

void frmClock::showTimeFit()
{
    QFont font = m_designFont;
    font.setPointSizeF(m_timeFit->fit().pointSize);
    lblTime->setFont(font);
}

void frmClock::refitTimeOnItsScreen()
{
    const CachedClockLabelFit::Refit refit = m_timeFit->refitOnItsScreen();
    if (refit.fitChanged) {
        showTimeFit();
        showTimeNow();
    }
    if (refit.textToCache)
        m_uses.startCache.cacheText(m_timeFit->key(), *refit.textToCache);
}

void frmClock::showTimeNow()
{
    timer_Timer(m_uses.clock.currentMSecsSinceEpoch());
}

void frmClock::timer_Timer(qint64 msecsSinceEpoch)
{
    const QString &format = m_timeFit->fit().format;
    if (!m_timeWriter || m_timeWriter->format() != format)
        m_timeWriter = std::make_unique<ClockTimeWriter>(m_locale, format);
    lblTime->setText(m_timeWriter->textOf(LocalZone::timeOf(msecsSinceEpoch)));
    // Drawn and sent to the display now, as the second turns, not from a posted event after whatever
    // else waits in the event loop.
    lblTime->repaint();
}

void frmClock::keyPressEvent(QKeyEvent *event)
{
    // The keyboard's forms of the right-button press.
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        showOptions();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmClock::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        showOptions();
    QWidget::mousePressEvent(event);
}

void frmClock::showOptions()
{
    // A closed window is deleted later, when control returns to the event loop.
    if (!m_menu || !m_menu->isVisible()) {
        m_menu = new frmMenu({m_uses.clock, m_uses.pictures, m_uses.clockSetter}, m_optionsFolder,
                             visibleSize(), *m_messages);
        m_menu->setAttribute(Qt::WA_DeleteOnClose);
        // Direct connections: the clock has moved before the options window writes its label and file.
        connect(m_menu, &frmMenu::topChosen, this, &frmClock::setTop, Qt::DirectConnection);
        connect(m_menu, &frmMenu::leftChosen, this, &frmClock::setLeft, Qt::DirectConnection);
        connect(m_menu, &frmMenu::pictureChosen, this, &frmClock::setPicture, Qt::DirectConnection);
        connect(m_menu, &frmMenu::closeClockRequested, this, &frmClock::close, Qt::DirectConnection);
    }
    // A minimised window stays minimised through show(), and the window manager does not activate it.
    m_menu->setWindowState(m_menu->windowState() & ~Qt::WindowMinimized);
    m_menu->show();
    m_menu->raise();
    m_menu->activateWindow();
}

void frmClock::closeEvent(QCloseEvent *event)
{
    // Without the clock the options window has nothing to act on, so closing the clock by any means
    // ends the program.
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_menu && m_menu->isVisible())
        m_menu->close();
}

void frmClock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), windowBackColor());
    painter.drawPixmap(0, 0, m_picture);
    if (!m_paintedBefore) {
        m_paintedBefore = true;
        // The clock shows before its start-up report: making the box takes longer than the clock's first
        // paint.
        if (!m_startupReport.text.isEmpty())
            QTimer::singleShot(0, this, &frmClock::reportStartupProblems);
        QTimer::singleShot(0, this, &frmClock::refitTimeOnItsScreen);
        QTimer::singleShot(0, this, &warmUpOptionsWindow);
    }
}

void frmClock::showEvent(QShowEvent *event)
{
    setSkipTaskbar(windowHandle());
    QWidget::showEvent(event);
}

void frmClock::reportStartupProblems()
{
    const StartupReport report = std::exchange(m_startupReport, {});
    m_uses.messageBoxes.showMessage(this, report.text, report.details);
}
