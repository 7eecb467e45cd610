#include "clocksettingconversation.h"

#include "time/clock.h"
#include "time/clocksetter.h"
#include "time/clocksetting.h"

#include <QPointer>

using namespace Qt::StringLiterals;

ClockSettingConversation::ClockSettingConversation(const Clock &clock, ClockSetter &setter,
                                                   const QLocale &locale, QObject &answersContext,
                                                   std::function<void(const QString &news)> tellOnceGone,
                                                   QObject *parent)
    : QObject(parent),
      m_clock(clock),
      m_setter(setter),
      m_locale(locale),
      m_answersContext(answersContext),
      m_tellOnceGone(std::move(tellOnceGone))
{}

void ClockSettingConversation::request(const QDateTime &pressedAt, const ClockSetting &setting)
{
    // The window takes presses again once the user is told that the system has not answered yet; the
    // request goes on, and a second one would turn synchronisation off and set the clock again behind it.
    if (m_underWay) {
        Q_EMIT told(
            u"The earlier request to set the clock is still waiting for the system's answer. Try again "
            u"once it has come."_s);
        return;
    }
    if (!setting.difference) {
        Q_EMIT told(setting.refusal);
        return;
    }
    // The moment typed, fixed at the press (momentToSet()); the difference is taken when the request goes.
    const std::optional<QDateTime> setTo = momentToSet(pressedAt, setting);
    if (!setTo)
        return;
    m_underWay = true;
    m_moment = *setTo;
    Q_EMIT waitStarted();
    m_setter.readAutomaticTimeSync(this, [this](bool on) {
        if (!on) {
            m_setter.moveSystemClock(differenceToMoment()(), &m_answersContext, answerTo());
            return;
        }
        // While it keeps the clock to the network's time the system sets no other; the user may stop that.
        Q_EMIT syncQuestion(
            u"Automatic time synchronisation is on: the system keeps its clock to the network's time and "
            u"sets "
            u"no other. Turn automatic time synchronisation off, and set the clock to %1?"_s.arg(
                m_locale.toString(m_moment, QLocale::LongFormat)));
    });
}

void ClockSettingConversation::answerSyncQuestion(bool yes)
{
    if (!yes) {
        m_underWay = false;
        Q_EMIT waitEnded();
        return;
    }
    m_setter.turnOffTimeSyncAndMoveSystemClock(differenceToMoment(), &m_answersContext, answerTo());
}

std::function<std::chrono::milliseconds()> ClockSettingConversation::differenceToMoment() const
{
    // The clock outlives every request; the moment is copied, since the request may outlive this.
    const Clock &clock = m_clock;
    return [&clock, moment = m_moment] {
        return differenceTo(clock.currentDateTime(), moment);
    };
}

std::function<void(const QString &news, bool ended)> ClockSettingConversation::answerTo()
{
    // The answer may come after this conversation has gone with its window.
    const QPointer<ClockSettingConversation> self(this);
    return [self, tellOnceGone = m_tellOnceGone](const QString &news, bool ended) {
        if (!self) {
            if (!news.isEmpty())
                tellOnceGone(news);
            return;
        }
        Q_EMIT self->waitEnded();
        if (ended)
            self->m_underWay = false;
        if (!news.isEmpty())
            Q_EMIT self->told(news);
    };
}
