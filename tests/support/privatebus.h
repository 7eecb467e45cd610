#pragma once

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <signal.h>
#include <sys/prctl.h>

// A D-Bus daemon of the test's own, at an address that stays the same when it is stopped and started
// again, as a system bus is when it restarts on an upgrade.
class PrivateBus
{
public:
    PrivateBus()
    {
        // The configuration that tests/with-system-bus.sh gives its bus.
        QFile in(QStringLiteral(QUORVANE_PRIVATE_BUS_CONFIG));
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        if (!in.open(QIODevice::ReadOnly) || !config.open(QIODevice::WriteOnly))
            return;
        config.write(in.readAll().replace("@SOCKET@", socketPath().toUtf8()));
    }

    ~PrivateBus() { stop(); }

    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    QString address() const { return QStringLiteral("unix:path=") + socketPath(); }

    // True once the bus listens at address().
    bool start()
    {
        using namespace Qt::StringLiterals;
        QFile::remove(socketPath());
        m_process.setProgram(u"dbus-daemon"_s);
        m_process.setArguments(
            {u"--nofork"_s, u"--config-file="_s + m_dir.filePath(u"bus.conf"_s), u"--print-address=1"_s});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.start();
        // The daemon prints its address once it listens.
        return m_process.waitForStarted() && m_process.waitForReadyRead(30000) &&
               m_process.readLine().trimmed().startsWith("unix:");
    }

    // Ends the bus, and with it every connection to it.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QString socketPath() const { return m_dir.filePath(QStringLiteral("bus")); }

    QTemporaryDir m_dir;
    QProcess m_process;
};
