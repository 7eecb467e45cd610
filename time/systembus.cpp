#include "systembus.h"

#include <atomic>

using namespace Qt::StringLiterals;

namespace {

QString uniqueName()
{
    static std::atomic<int> count = 0;
    return u"quorvane-system-bus-%1"_s.arg(++count);
}

} // namespace

SystemBus::SystemBus(const QString &address)
    : m_address(address),
      m_name(uniqueName())
{}

SystemBus::~SystemBus()
{
    QDBusConnection::disconnectFromBus(m_name);
}

QDBusConnection SystemBus::connection()
{
    if (const QDBusConnection open(m_name); open.isConnected())
        return open;
    // Qt keeps a lost connection under its name until it is let go.
    QDBusConnection::disconnectFromBus(m_name);
    return m_address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_name)
                               : QDBusConnection::connectToBus(m_address, m_name);
}
