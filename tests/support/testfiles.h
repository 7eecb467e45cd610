#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>
#include <unistd.h>

// Files that tests put in folders of their own.
namespace TestFiles {

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The bytes of a file; empty when there is none.
inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeOptions(const QTemporaryDir &dir, const QByteArray &bytes)
{
    writeBytes(dir.filePath(QStringLiteral("options.txt")), bytes);
}

// The bytes of options.txt; empty when there is none.
inline QByteArray readOptions(const QTemporaryDir &dir)
{
    return readBytes(dir.filePath(QStringLiteral("options.txt")));
}

// Caps the process's address space at what it uses now plus headroom, for as long as it lives, so that a
// read without a bound ends in std::bad_alloc (a failed test) instead of taking the machine's memory.
// The sanitizers reserve terabytes of address space up front: under them it caps nothing.
class AddressSpaceCeiling
{
public:
    explicit AddressSpaceCeiling(qint64 headroom)
    {
#ifndef QUORVANE_SANITIZED
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly) || getrlimit(RLIMIT_AS, &m_previous) != 0)
            return;
        const qint64 used = statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
        const rlimit capped{rlim_t(used + headroom), m_previous.rlim_max};
        m_capped = used > 0 && setrlimit(RLIMIT_AS, &capped) == 0;
#else
        Q_UNUSED(headroom);
#endif
    }
    ~AddressSpaceCeiling()
    {
        if (m_capped)
            setrlimit(RLIMIT_AS, &m_previous);
    }
    AddressSpaceCeiling(const AddressSpaceCeiling &) = delete;
    AddressSpaceCeiling &operator=(const AddressSpaceCeiling &) = delete;

private:
    rlimit m_previous{};
    bool m_capped = false;
};

} // namespace TestFiles
