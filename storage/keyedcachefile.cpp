/*
 * Stores a key and a text as two lines, and gives the text back only when the whole file has that
 * form. Reading checks the kind of file, its size, its encoding and then its lines, and a failure
 * at any step gives nothing, without a reason. Writing fills a temporary file and renames it over
 * the path as the last step that can fail.
 */
#include "keyedcachefile.h"

#include "base/failure.h"
#include "storage/regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

std::optional<QString> readKeyedCacheFile(const QString &path, const QString &key)
{
    QFile file;
    if (openRegularFile(path, file, nullptr) != RegularFileOpen::Opened)
        return std::nullopt;
    // One byte over the limit is enough to recognise a file that is too long, without reading the
    // rest.
    const QByteArray bytes = file.read(maxKeyedCacheFileBytes + 1);
    if (bytes.size() > maxKeyedCacheFileBytes)
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString content = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    const QStringList lines = content.split(u'\n');
    if (lines.size() != 3 || !lines.at(2).isEmpty() || lines.at(0) != key)
        return std::nullopt;
    return lines.at(1);
}

bool writeKeyedCacheFile(const QString &path, const QString &key, const QString &text, QString *errorString)
{
    if (key.contains(u'\n') || text.contains(u'\n'))
        return fail(errorString, u"A kept text or its key holds a line break."_s);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(errorString, u"The folder %1 cannot be made."_s.arg(QDir::toNativeSeparators(folder)));
    // Beside the target, since rename() cannot cross file systems. Until setAutoRemove(false)
    // below, a failed return also removes this file.
    QTemporaryFile file(path + u".XXXXXX"_s);
    if (!file.open())
        return fail(errorString, file.errorString());
    const QByteArray bytes = (key + u'\n' + text + u'\n').toUtf8();
    // flush() hands buffered bytes to the system before the rename; otherwise a reader could find
    // the new file without them.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(errorString, file.errorString());
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errorString, QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false);
    return true;
}
