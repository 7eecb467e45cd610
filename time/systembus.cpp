#include "systembus.h"

#include "busanswer.h"

#include <QDBusError>
#include <QThread>
#include <QTimer>
#include <atomic>

using namespace Qt::StringLiterals;

namespace {

QString uniqueName()
{
    static std::atomic<int> count = 0;
    return u"quorvane-system-bus-%1"_s.arg(++count);
}

// Where libdbus looks for the system bus.
QString systemBusAddress()
{
    const QString set = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return set.isEmpty() ? u"unix:path=/var/run/dbus/system_bus_socket"_s : set;
}

// QThread::create() would run its function through std::future, whose std::call_once reaches its
// thread-local state through the dynamic loader itself (__tls_get_addr), a library the program needs
// nowhere else.
class OpeningThread : public QThread
{
public:
    explicit OpeningThread(std::function<void()> work)
        : m_work(std::move(work))
    {}

protected:
    void run() override { m_work(); }

private:
    const std::function<void()> m_work;
};

} // namespace

struct SystemBus::Opened
{
    std::optional<QDBusConnection> connection;
    QString why;
};

SystemBus::SystemBus(const QString &address, std::chrono::milliseconds limit)
    : m_address(address.isEmpty() ? systemBusAddress() : address),
      m_limit(limit),
      m_name(uniqueName())
{}

SystemBus::~SystemBus()
{
    if (m_opening)
        m_opening->wait();
    m_connection.reset();
    QDBusConnection::disconnectFromBus(m_name);
}

void SystemBus::connection(QObject *context, Connected done)
{
    if (m_connection && m_connection->isConnected()) {
        QTimer::singleShot(0, context, [connection = *m_connection, done = std::move(done)] {
            done(connection, QString());
        });
        return;
    }
    m_waiting.emplace_back(context, std::move(done));
    if (!m_opening)
        open();
}

void SystemBus::open()
{
    m_opened = std::make_shared<Opened>();
    // QtDBus opens a connection under a lock of its own, which a hung bus would hold for ever: the bus is
    // first asked whether it speaks at all, within the limit.
    m_opening = std::make_unique<OpeningThread>(
        [address = m_address, name = m_name, limit = m_limit, opened = m_opened] {
            // Qt keeps a lost connection under its name until it is let go.
            QDBusConnection::disconnectFromBus(name);
            if (const QString silence = busSilence(address, limit); !silence.isEmpty()) {
                opened->why = silence;
                return;
            }
            const QDBusConnection connection = QDBusConnection::connectToBus(address, name);
            if (connection.isConnected())
                opened->connection = connection;
            else
                opened->why = connection.lastError().message();
        });
    QObject::connect(m_opening.get(), &QThread::finished, &m_home, [this] { opened(); });
    m_opening->start();
}

void SystemBus::opened()
{
    m_opening->wait();
    m_opening.reset();
    const std::shared_ptr<Opened> opened = std::exchange(m_opened, nullptr);
    m_connection = opened->connection;
    for (auto &[context, done] : std::exchange(m_waiting, {})) {
        if (context)
            done(opened->connection, opened->why);
    }
}
