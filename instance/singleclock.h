#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QLockFile;
class QSocketNotifier;

// One clock per options file. Autostart and a start from the menu would otherwise put two clocks on
// one spot, both saving to the same options.txt. The first start for a folder of options.txt holds a
// lock file and listens on a local socket, both in the user's runtime folder and named by that folder,
// so a copy in another folder runs its own clock. A later start connects, the running clock answers once it
// has come forward, and the later start ends. The lock names the process that holds it: a clock that
// crashed leaves a lock that the next start sees through and takes over, with the socket it left. The
// socket is a plain Unix one: Qt's local sockets would bring Qt Network and its libraries into every start.
// Whoever may write the runtime folder could make a lock and a socket that end every start at once, so
// a folder that is not private to this user is never used, and the clock runs without the rule.
class SingleClock : public QObject
{
    Q_OBJECT

public:
    // runtimeFolder holds the lock and the socket (XDG_RUNTIME_DIR): used only where it is an absolute
    // path to a folder of this user's that no one else may enter (mode 0700 or less).
    SingleClock(const QString &optionsFolder, const QString &runtimeFolder);
    ~SingleClock() override;

    // Empty when this process is the folder's clock and goes on, also where the runtime folder cannot be
    // used (said in quorvane.platform). Else the status to end with: 0 once the running clock has come
    // forward, 1 when it does not answer within patience (said on stderr).
    std::optional<int> handOverToRunningClock(std::chrono::milliseconds patience = std::chrono::seconds(10));

Q_SIGNALS:
    // Another start from this folder asked the clock to come forward.
    void startedAgain();

private:
    bool takeLock();
    bool askRunningClock(std::chrono::milliseconds patience);
    void listen();
    void answerNewStarts();

    // Why the runtime folder is not used; empty where it is.
    const QString m_unusableRuntimeFolder;
    const QString m_socketPath;
    const std::unique_ptr<QLockFile> m_lock;
    int m_listening = -1;
    QSocketNotifier *m_newStarts = nullptr;
};
