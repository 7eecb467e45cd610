#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

// A connection to the system bus, or to the bus at an address, that is opened again at the next use once
// it has been lost: QtDBus never reconnects one by itself, so a bus that restarted (as on an upgrade)
// would leave the program without its services until it is started again. It is opened off the calling
// thread, whose events go on meanwhile, and given up where the bus has not answered within the limit.
class SystemBus
{
public:
    // Long enough for a bus under load; a hung one keeps the user waiting this long.
    static constexpr std::chrono::milliseconds defaultLimit = std::chrono::seconds(10);

    // The system bus for an empty address.
    explicit SystemBus(const QString &address = QString(), std::chrono::milliseconds limit = defaultLimit);
    // Waits for a connection under way, at most about the limit.
    ~SystemBus();

    SystemBus(const SystemBus &) = delete;
    SystemBus &operator=(const SystemBus &) = delete;

    // The connection, or, where it could not be opened, none and why. Opened anew where the last one is
    // no longer connected.
    using Connected =
        std::function<void(const std::optional<QDBusConnection> &connection, const QString &why)>;

    // Hands the connection to done on this thread, from the event loop, at once where it is open, else once
    // it has been opened again. done does not run once context is destroyed, nor once this object is.
    void connection(QObject *context, Connected done);

private:
    struct Opened;
    void open();
    void opened();

    const QString m_address;
    const std::chrono::milliseconds m_limit;
    // Each object's own name, so that no other user of QtDBus shares or closes its connection.
    const QString m_name;
    std::optional<QDBusConnection> m_connection;
    // The requests waiting for the connection that is being opened, and what opening it gave.
    std::vector<std::pair<QPointer<QObject>, Connected>> m_waiting;
    std::shared_ptr<Opened> m_opened;
    std::unique_ptr<QThread> m_opening;
    // Where the answers of the opening thread arrive; goes first, with them.
    QObject m_home;
};
