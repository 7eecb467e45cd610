#pragma once

#include <QDBusConnection>
#include <QString>

// A connection to the system bus, or to the bus at an address, that is opened again at the next use once
// it has been lost: QtDBus never reconnects one by itself, so a bus that restarted (as on an upgrade)
// would leave the program without its services until it is started again.
class SystemBus
{
public:
    // The system bus for an empty address.
    explicit SystemBus(const QString &address = QString());
    ~SystemBus();

    SystemBus(const SystemBus &) = delete;
    SystemBus &operator=(const SystemBus &) = delete;

    // The connection, opened anew where the last one is no longer connected.
    QDBusConnection connection();

private:
    const QString m_address;
    // Each object's own name, so that no other user of QtDBus shares or closes its connection.
    const QString m_name;
};
