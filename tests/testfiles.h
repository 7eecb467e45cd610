#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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

} // namespace TestFiles
