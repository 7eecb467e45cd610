#include "frmclock.h"

#include "options/optionsfile.h"
#include "platform/clockjumpwatcher.h"
#include "platform/services.h"
#include "platform/timetext.h"
#include "platform/twips.h"
#include "platform/x11windowstate.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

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

qreal dpiX()
{
    return QGuiApplication::primaryScreen()->logicalDotsPerInchX();
}

qreal dpiY()
{
    return QGuiApplication::primaryScreen()->logicalDotsPerInchY();
}

QRect twipsRect(int left, int top, int w, int h)
{
    return QRect(Twips::toPixels(left, dpiX()), Twips::toPixels(top, dpiY()), Twips::toPixels(w, dpiX()),
                 Twips::toPixels(h, dpiY()));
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
    setFixedSize(twipsRect(0, 0, clockWidth, clockHeight).size());

    lblTime->setObjectName(u"lblTime"_s);
    lblTime->setGeometry(twipsRect(195, 2625, 1215, 255));
    lblTime->setAlignment(Qt::AlignCenter);
    QFont font;
    font.setFamilies({u"Aura"_s, u"DejaVu Sans"_s});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(9.75);
    lblTime->setFont(font);
    // The label takes presses on its rectangle, so they do not reach the window.
    lblTime->setAttribute(Qt::WA_NoMousePropagation);

    // With no stored position the clock starts in the middle of the primary screen.
    QRect placement(QPoint(0, 0), size());
    placement.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    m_left = Twips::fromPixels(placement.left(), dpiX());
    m_top = Twips::fromPixels(placement.top(), dpiY());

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

    QImage picture;
    QString error;
    if (m_services.loadPicture(imgPath, visibleSize(), picture, &error))
        setPicture(picture);
    else
        m_startupProblems +=
            u"3=%1: the picture could not be read (%2). The clock shows no picture."_s.arg(imgPath, error);
}

void frmClock::ApplyStoredOptions()
{
    const auto position = [this](const QString &entry, const QString &value, qreal dpi,
                                 const QString &name) -> std::optional<float> {
        const std::optional<float> twips = Twips::fromText(value);
        if (!twips) {
            m_startupProblems += u"%1: the %2 position is not a number. It was skipped."_s.arg(entry, name);
            return std::nullopt;
        }
        if (std::abs(*twips * dpi / Twips::perInch) > largestPixelPosition) {
            m_startupProblems +=
                u"%1: the %2 position lies beyond where a window can be placed. It was skipped."_s.arg(entry,
                                                                                                       name);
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
                if (const auto twips = position(u"1="_s + value, value, dpiY(), u"top"_s))
                    m_top = *twips;
                break;
            case OptionsKey::Left:
                if (const auto twips = position(u"2="_s + value, value, dpiX(), u"left"_s))
                    m_left = *twips;
                break;
            case OptionsKey::PicturePath:
                imgPath = value;
                break;
            }
            return std::nullopt;
        },
        &error);
    if (!read)
        m_startupProblems +=
            u"The file could not be read (%1). The clock starts with no stored settings."_s.arg(error);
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
    move(Twips::toPixels(m_left, dpiX()), Twips::toPixels(m_top, dpiY()));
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
    lblTime->setText(m_locale.toString(QDateTime::fromMSecsSinceEpoch(now).time(), m_timeFormat));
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
