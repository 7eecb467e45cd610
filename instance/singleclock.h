#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QLockFile;
class QSocketNotifier;

// One clock per program folder. Autostart and a start from the menu would otherwise put two clocks on
// one spot, both saving to the same options.txt. The first start of a folder holds a lock file and
// listens on a local socket, both in the user's runtime folder and named by the program folder, so a
// copy in another folder runs its own clock. A later start connects, the running clock answers once it
// has come forward, and the later start ends. The lock names the process that holds it: a clock that
// crashed leaves a lock that the next start sees through and takes over, with the socket it left. The
// socket is a plain Unix one: Qt's local sockets would bring Qt Network and its libraries into every start.
class SingleClock : public QObject
{
    Q_OBJECT

public:
    // runtimeFolder holds the lock and the socket; it is private to the user (XDG_RUNTIME_DIR).
    SingleClock(const QString &programFolder, const QString &runtimeFolder);
    ~SingleClock() override;

    // Empty when this process is the folder's clock and goes on. Else the status to end with: 0 once the
    // running clock has come forward, 1 when it does not answer within patience (said on stderr).
    std::optional<int> handOverToRunningClock(std::chrono::milliseconds patience = std::chrono::seconds(10));

Q_SIGNALS:
    // Another start from this folder asked the clock to come forward.
    void startedAgain();

private:
    bool takeLock();
    bool askRunningClock(std::chrono::milliseconds patience);
    void listen();
    void answerNewStarts();

    const QString m_socketPath;
    const std::unique_ptr<QLockFile> m_lock;
    int m_listening = -1;
    QSocketNotifier *m_newStarts = nullptr;
};
