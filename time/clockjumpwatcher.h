#pragma once

#include <QObject>
#include <chrono>
#include <optional>

class QSocketNotifier;

// Tells when the system clock has been set (by the user through the time service, or by time
// synchronisation stepping it), so that what follows the wall clock can catch up at once. Gradual
// corrections of the clock are not reported. Where the system cannot report a change, it never signals.
class ClockJumpWatcher : public QObject
{
    Q_OBJECT

public:
    // The watch is a timer on the wall clock that the kernel cancels when the clock is set; it expires
    // never, or expiry after each arming, and an expiry is read and reported as a jump would be. A
    // test gives a few milliseconds, so that the whole watch runs without setting the clock.
    explicit ClockJumpWatcher(QObject *parent,
                              std::optional<std::chrono::milliseconds> expiry = std::nullopt);
    ~ClockJumpWatcher() override;

    bool isWatching() const { return m_fd >= 0; }

Q_SIGNALS:
    void clockJumped();

private:
    [[nodiscard]] bool arm();
    void readJump();

    std::optional<std::chrono::milliseconds> m_expiry;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
