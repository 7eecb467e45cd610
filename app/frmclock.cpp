#include "frmclock.h"

#include "menu/frmmenu.h"
#include "options/optionsfile.h"
#include "platform/clockjumpwatcher.h"
#include "platform/services.h"
#include "platform/timetext.h"
#include "platform/twips.h"
#include "platform/x11windowstate.h"

#include <QCloseEvent>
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
// Beyond this X11 cannot place a window.
constexpr double largestPixelPosition = 32767;
constexpr int tick = 100;
// A tick later than this after its tenth of a second, or early, starts the ticks afresh on the tenths.
constexpr int latestTick = 3;
// The start-up report names the first few problems only, each entry cut short: a file edited into a
// million bad lines, or into a line of megabytes, still gives a message that fits on the screen.
constexpr qsizetype reportedProblems = 5;
constexpr qsizetype reportedEntryLength = 200;

QString shortEntry(QStringView key, QStringView value)
{
    const QString entry = key.toString().append(value.left(reportedEntryLength));
    return value.size() <= reportedEntryLength ? entry : entry + u'…';
}

// Milliseconds into the current tenth of a second of the wall clock.
int tickPhase(qint64 msecsSinceEpoch)
{
    const qint64 phase = msecsSinceEpoch % tick;
    return static_cast<int>(phase < 0 ? phase + tick : phase);
}

qint64 secondOf(qint64 msecsSinceEpoch)
{
    return msecsSinceEpoch / 1000 - (msecsSinceEpoch % 1000 < 0 ? 1 : 0);
}

qreal logicalDpi()
{
    return QGuiApplication::primaryScreen()->logicalDotsPerInch();
}

} // namespace

frmClock::frmClock(Services &services)
    : m_services(services), lblTime(new QLabel(u"00:00:00"_s, this)),
      m_clockJumps(new ClockJumpWatcher(this)), m_timeFormat(clockTimeFormat(m_locale))
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Setting the flags clears this; the program ends when its last window closes.
    setAttribute(Qt::WA_QuitOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(u"Quorvane"_s);
    setObjectName(u"frmClock"_s);
    setFixedSize(Twips::toPixels(QRect(0, 0, clockWidth, clockHeight), logicalDpi()).size());

    lblTime->setObjectName(u"lblTime"_s);
    lblTime->setGeometry(Twips::toPixels(QRect(195, 2625, 1215, 255), logicalDpi()));
    lblTime->setAlignment(Qt::AlignCenter);
    QFont font;
    font.setFamilies({u"Aura"_s, u"DejaVu Sans"_s});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(9.75);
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
    timer.setInterval(tick);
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
        m_startupProblems += u"%1: the picture could not be read (%2). The clock shows no picture."_s.arg(
            shortEntry(u"3=", imgPath), error);
}

void frmClock::ApplyStoredOptions()
{
    qsizetype unreported = 0;
    const auto problem = [this, &unreported](QStringView key, const QString &value, const QString &what,
                                             const QString &name) {
        if (m_startupProblems.size() < reportedProblems)
            m_startupProblems += shortEntry(key, value) + u": "_s + what.arg(name);
        else
            ++unreported;
    };
    const auto position = [&problem](QStringView key, const QString &value,
                                     const QString &name) -> std::optional<float> {
        const std::optional<float> twips = Twips::fromText(value);
        if (!twips) {
            problem(key, value, u"the %1 position is not a number. It was skipped."_s, name);
            return std::nullopt;
        }
        if (std::abs(*twips * logicalDpi() / Twips::perInch) > largestPixelPosition) {
            problem(key, value,
                    u"the %1 position lies beyond where a window can be placed. It was skipped."_s, name);
            return std::nullopt;
        }
        return twips;
    };

    QString error;
    const bool read = ReadOptionsFile(
        m_services.programFolder(),
        [&](OptionsKey key, const QString &value) -> std::optional<QString> {
            switch (key) {
            case OptionsKey::Top:
                if (const auto twips = position(u"1=", value, u"top"_s))
                    m_top = *twips;
                break;
            case OptionsKey::Left:
                if (const auto twips = position(u"2=", value, u"left"_s))
                    m_left = *twips;
                break;
            case OptionsKey::PicturePath:
                imgPath = value;
                break;
            }
            return std::nullopt;
        },
        &error);
    if (unreported > 0)
        m_startupProblems += u"%1 more entries could not be used either."_s.arg(unreported);
    if (!read)
        m_startupProblems +=
            u"The file could not be read (%1). The clock starts with no stored settings."_s.arg(error);
}

void frmClock::warnIfOffEveryScreen()
{
    const QRect placed(pos(), size());
    const auto screens = QGuiApplication::screens();
    if (std::any_of(screens.cbegin(), screens.cend(),
                    [&placed](const QScreen *screen) { return screen->geometry().intersects(placed); }))
        return;
    m_startupProblems += u"1=%1, 2=%2: this position lies on no screen, so the clock cannot be seen. "
                         "To bring it back, delete the file or change these two lines."_s.arg(m_top)
                             .arg(m_left);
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
    if (timer.isActive() && tickPhase(now) > latestTick)
        alignTimer();
    const qint64 second = secondOf(now);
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
        m_menu = std::make_unique<frmMenu>(m_services, *this);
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
    m_alignment.start(tick - tickPhase(m_services.currentMSecsSinceEpoch()));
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
    setSkipTaskbar(this);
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
