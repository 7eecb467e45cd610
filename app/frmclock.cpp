#include "frmclock.h"

#include "base/twips.h"
#include "desktop/x11windowstate.h"
#include "menu/frmmenu.h"
#include "options/optionsfile.h"
#include "time/clockjumpwatcher.h"
#include "time/tickschedule.h"
#include "time/timetext.h"
#include "widgets/services.h"
#include "widgets/twipslayout.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QColor backColor(0x80, 0x80, 0x80);
constexpr int clockWidth = 3750;
constexpr int clockHeight = 3000;
// The width of a label in which the text, centred, shows all its ink. The advance may be wider: the outer
// pixels of the first and last glyphs are often blank.
int widthShowingAllInk(const QFontMetrics &metrics, const QString &text)
{
    const int advance = metrics.horizontalAdvance(text);
    const QRect ink = metrics.tightBoundingRect(text);
    return std::max(advance - 2 * ink.left(), 2 * (ink.left() + ink.width()) - advance);
}

qreal logicalDpi()
{
    return QGuiApplication::primaryScreen()->logicalDotsPerInch();
}

} // namespace

frmClock::frmClock(Services &services)
    : m_services(services),
      lblTime(new QLabel(u"00:00:00"_s, this)),
      m_storedOptions(logicalDpi()),
      m_clockJumps(new ClockJumpWatcher(this))
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Setting the flags clears this; the program ends when its last window closes.
    setAttribute(Qt::WA_QuitOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(u"Quorvane"_s);
    setObjectName(u"frmClock"_s);

    lblTime->setObjectName(u"lblTime"_s);
    // Nothing resizes the clock, whatever its font needs.
    TwipsLayout layout(*this, QSize(clockWidth, clockHeight), logicalDpi());
    layout.add(lblTime, QRect(195, 2625, 1215, 255));
    layout.apply(1.0);
    lblTime->setAlignment(Qt::AlignCenter);
    lblTime->setTextFormat(Qt::PlainText);
    QFont font;
    font.setFamilies({u"Aura"_s, u"DejaVu Sans"_s});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(9.75);
    // The label keeps its size, so the text is fitted to it once, to show the whole time in any locale.
    const ClockTimeFit fit = fitClockTime(m_locale, lblTime->width(), font.pointSizeF(),
                                          [this, &font](const QString &text, qreal size) {
                                              QFont sized = font;
                                              sized.setPointSizeF(size);
                                              return widthShowingAllInk(QFontMetrics(sized, lblTime), text);
                                          });
    m_timeFormat = fit.format;
    font.setPointSizeF(fit.pointSize);
    lblTime->setFont(font);
    // The label takes presses on its rectangle, so they do not reach the window.
    lblTime->setAttribute(Qt::WA_NoMousePropagation);

    // With no stored position the clock starts in the top right corner of the primary screen, clear of
    // the options window, which opens in the middle.
    QRect placement(QPoint(0, 0), size());
    placement.moveTopRight(QGuiApplication::primaryScreen()->availableGeometry().topRight());
    m_left = Twips::fromPixels(placement.left(), logicalDpi());
    m_top = Twips::fromPixels(placement.top(), logicalDpi());

    // The seconds turn when the wall clock's do: the ticks fall just after each tenth of a second, and
    // start afresh on the tenths when the system clock is set.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(TickSchedule::interval);
    connect(&timer, &QTimer::timeout, this, &frmClock::timer_Timer);
    m_alignment.setTimerType(Qt::PreciseTimer);
    m_alignment.setSingleShot(true);
    connect(&m_alignment, &QTimer::timeout, this, &frmClock::startAlignedTimer);
    m_clockJumps->setObjectName(u"clockJumps"_s);
    connect(m_clockJumps, &ClockJumpWatcher::clockJumped, this, &frmClock::clockJumped);
    alignTimer();

    Load();
}

frmClock::~frmClock() = default;

void frmClock::Load()
{
    timer_Timer();
    ApplyStoredOptions();
    moveToStoredPosition();
    warnIfOffEveryScreen();

    QImage picture;
    QString error;
    if (m_services.loadPicture(imgPath, visibleSize(), picture, &error))
        setPicture(picture);
    else
        m_startupProblems += m_storedOptions.unreadablePicture(error);
}

void frmClock::ApplyStoredOptions()
{
    QString error;
    const bool read = ReadOptionsFile(
        m_services.programFolder(),
        [this](OptionsKey key, const QString &value) -> std::optional<QString> {
            m_storedOptions.take(key, value);
            m_top = m_storedOptions.top().value_or(m_top);
            m_left = m_storedOptions.left().value_or(m_left);
            imgPath = m_storedOptions.picturePath();
            return std::nullopt;
        },
        &error);
    if (!read)
        m_storedOptions.takeReadError(error);
    m_startupProblems += m_storedOptions.problems();
}

void frmClock::warnIfOffEveryScreen()
{
    const QRect placed(pos(), size());
    const auto screens = QGuiApplication::screens();
    if (std::none_of(screens.cbegin(), screens.cend(),
                     [&placed](const QScreen *screen) { return screen->geometry().intersects(placed); }))
        m_startupProblems += m_storedOptions.offEveryScreen(m_top, m_left);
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
    move(Twips::toPixels(m_left, logicalDpi()), Twips::toPixels(m_top, logicalDpi()));
}

void frmClock::setPicture(const QImage &picture)
{
    m_picture = QPixmap::fromImage(picture);
    update();
}

void frmClock::timer_Timer()
{
    // Nine ticks in ten change nothing: they cost a reading of the clock and no time zone.
    const qint64 now = m_services.currentMSecsSinceEpoch();
    // The wall clock drifts against the timer's own clock, and a busy moment delays a tick.
    if (timer.isActive() && TickSchedule::isOffBeat(now))
        alignTimer();
    const qint64 second = TickSchedule::secondOf(now);
    if (second == m_shownSecond)
        return;
    m_shownSecond = second;
    const QString text = m_locale.toString(QDateTime::fromMSecsSinceEpoch(now).time(), m_timeFormat);
    lblTime->setText(text);
    // Screen readers read the clock window by its name.
    setAccessibleName(text);
}

void frmClock::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        showOptions();
    QWidget::mousePressEvent(event);
}

void frmClock::showOptions()
{
    if (!m_menu || !m_menu->isVisible()) {
        m_menu = std::make_unique<frmMenu>(m_services, visibleSize(), *this);
        // Direct connections: the clock has moved before the options window writes its label and file.
        connect(m_menu.get(), &frmMenu::topChosen, this, &frmClock::setTop, Qt::DirectConnection);
        connect(m_menu.get(), &frmMenu::leftChosen, this, &frmClock::setLeft, Qt::DirectConnection);
        connect(m_menu.get(), &frmMenu::pictureChosen, this, &frmClock::setPicture, Qt::DirectConnection);
        connect(m_menu.get(), &frmMenu::closeClockRequested, this, &frmClock::close, Qt::DirectConnection);
        connect(m_menu.get(), &frmMenu::closed, this, [this] {
            // Not destroyed here: the window is still inside its own close handling.
            QTimer::singleShot(0, this, &frmClock::releaseClosedOptions);
        });
    }
    // A minimised window stays minimised through show(), and the window manager does not activate it.
    m_menu->setWindowState(m_menu->windowState() & ~Qt::WindowMinimized);
    m_menu->show();
    m_menu->raise();
    m_menu->activateWindow();
}

void frmClock::releaseClosedOptions()
{
    if (m_menu && !m_menu->isVisible())
        m_menu.reset();
}

void frmClock::closeEvent(QCloseEvent *event)
{
    // Without the clock the options window has nothing to act on, so closing the clock by any means
    // ends the program.
    QWidget::closeEvent(event);
    if (event->isAccepted() && m_menu && m_menu->isVisible())
        m_menu->close();
}

void frmClock::alignTimer()
{
    timer.stop();
    m_alignment.start(TickSchedule::msecsToNextBeat(m_services.currentMSecsSinceEpoch()));
}

void frmClock::startAlignedTimer()
{
    timer.start();
    timer_Timer();
}

void frmClock::clockJumped()
{
    alignTimer();
    timer_Timer();
}

void frmClock::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), backColor);
    painter.drawPixmap(0, 0, m_picture);
}

void frmClock::showEvent(QShowEvent *event)
{
    setSkipTaskbar(windowHandle());
    QWidget::showEvent(event);
    if (!m_shownBefore) {
        m_shownBefore = true;
        if (!m_startupProblems.isEmpty())
            QTimer::singleShot(0, this, &frmClock::reportStartupProblems);
    }
}

void frmClock::reportStartupProblems()
{
    m_services.showMessage(this,
                           u"Some settings in %1 could not be used:\n\n%2"_s.arg(
                               OptionsFilePath(m_services.programFolder()), m_startupProblems.join(u"\n"_s)));
    m_startupProblems.clear();
}
