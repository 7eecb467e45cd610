#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

class QSocketNotifier;

// A timer on the wall clock: it wakes as the system's real time starts a second, to the nanosecond, and
// tells at once when the system clock is set (by the user through the time service, time
// synchronisation stepping it, or a resume from suspend), after which it must be asked to wake again.
// Gradual corrections of the clock are not reported. Without a timerfd a millisecond timer stands in,
// and a set clock is seen only at its next waking.
//
// The thread that makes it wakes for it, and so asks the scheduler for turns of wakingSlice: on a busy
// processor it is then let in sooner as the second starts, less often when the running thread's turn ends.
class WallClockTimer : public QObject
{
    Q_OBJECT

public:
    // Longer than what the clock does at a second (reading the timer, writing and drawing the time, about
    // 0.4 ms), so that it is not cut short, and shorter than the kernel's usual slice.
    static constexpr std::chrono::microseconds wakingSlice{1000};

    explicit WallClockTimer(QObject *parent);
    ~WallClockTimer() override;

    // Whether a set clock is told at once.
    bool watchesClockSet() const { return m_fd >= 0; }

    // Wakes once at the start of the wall clock's next second, in place of any waking asked for before.
    void wakeAtNextSecond();

Q_SIGNALS:
    void woke();
    void clockSet();

private:
    void read();
    void stopWatching(const char *why);

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    QTimer m_fallback;
};
