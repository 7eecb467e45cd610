#pragma once

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

// Files that window tests put in their own program folder.
namespace TestFiles {

inline void writeOptions(const QTemporaryDir &dir, const QByteArray &bytes)
{
    QFile file(dir.filePath(QStringLiteral("options.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The bytes of options.txt; empty when there is none.
inline QByteArray readOptions(const QTemporaryDir &dir)
{
    QFile file(dir.filePath(QStringLiteral("options.txt")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture of one colour, saved in the format its name ends in.
inline QString pictureFile(const QTemporaryDir &dir, const QString &name, QSize size, QColor color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace TestFiles
