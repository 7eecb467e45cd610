#pragma once

#include <QObject>

class QSocketNotifier;

// Tells when the system clock has been set (by the user through the time service, or by time
// synchronisation stepping it), so that what follows the wall clock can catch up at once. Gradual
// corrections of the clock are not reported. Where the system cannot report a change, it never signals.
class ClockJumpWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ClockJumpWatcher(QObject *parent);
    ~ClockJumpWatcher() override;

    bool isWatching() const { return m_fd >= 0; }

Q_SIGNALS:
    void clockJumped();

private:
    [[nodiscard]] bool arm();
    void readJump();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
