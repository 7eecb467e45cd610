#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <chrono>
#include <functional>

class Clock;
class ClockSetter;
struct ClockSetting;

// A press of "Set Time" or "Set Date" until the system's last answer: one request under way at a time,
// the question whether to turn automatic time synchronisation off, and where each answer goes. The
// window that owns it shows the wait and the news; an answer that comes once the conversation has gone
// with its window still reaches the user.
class ClockSettingConversation : public QObject
{
    Q_OBJECT

public:
    // answersContext outlives this conversation and keeps the time service's answers coming after it has
    // gone; those then go to tellOnceGone instead of told().
    ClockSettingConversation(const Clock &clock, ClockSetter &setter, const QLocale &locale,
                             QObject &answersContext, std::function<void(const QString &news)> tellOnceGone,
                             QObject *parent);

    // Asks the system for setting, read from a press at the moment pressedAt. Where a request is under
    // way, where the setting is refused and where it moves the clock by nothing, the system is not asked.
    void request(const QDateTime &pressedAt, const ClockSetting &setting);
    // The user's answer to syncQuestion(): yes turns synchronisation off and sets the clock.
    void answerSyncQuestion(bool yes);

Q_SIGNALS:
    // The system is being asked, before the request goes; ended at its first answer, or at a no.
    void waitStarted();
    void waitEnded();
    // Ask the user whether to turn automatic time synchronisation off, which the system needs before it
    // sets any other time; the request goes on only with answerSyncQuestion().
    void syncQuestion(const QString &question);
    // What to tell the user: a refusal of the setting, or the system's news.
    void told(const QString &news);

private:
    std::function<std::chrono::milliseconds()> differenceToMoment() const;
    std::function<void(const QString &news, bool ended)> answerTo();

    const Clock &m_clock;
    ClockSetter &m_setter;
    const QLocale m_locale;
    QObject &m_answersContext;
    const std::function<void(const QString &news)> m_tellOnceGone;
    // From a request that asks the system until its last answer; the wait may end before that.
    bool m_underWay = false;
    // The moment that the request under way sets, fixed at its press.
    QDateTime m_moment;
};
