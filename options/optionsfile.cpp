#include "optionsfile.h"

#include "base/failure.h"
#include "storage/regularfile.h"
#include "storage/replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Three short lines are what the program writes; a file much larger than that, or a link to a huge
// one, is not read into memory.
constexpr qint64 largestOptionsFile = 16 << 20;

std::optional<OptionsKey> keyOf(QStringView line)
{
    if (line.size() < 2 || line[1] != u'=')
        return std::nullopt;
    switch (line[0].unicode()) {
    case u'1':
        return OptionsKey::Top;
    case u'2':
        return OptionsKey::Left;
    case u'3':
        return OptionsKey::PicturePath;
    default:
        return std::nullopt;
    }
}

// Reads the file to its end, or until it has given more than limit bytes. The size that a file reports
// bounds nothing: the kernel's own files say 0, and some of them have no end. Each read asks for a whole
// step, since some of those files refuse reads of other lengths.
bool readPast(QFile &file, qint64 limit, QByteArray &bytes)
{
    constexpr qsizetype step = 64 << 10;
    bytes.clear();
    while (bytes.size() <= limit) {
        const qsizetype had = bytes.size();
        bytes.resize(had + step);
        const qint64 read = file.read(bytes.data() + had, step);
        if (read < 0)
            return false;
        bytes.resize(had + read);
        if (read == 0)
            break;
    }
    return true;
}

} // namespace

QString OptionsFilePath(const QString &folder)
{
    return folder + u"/options.txt"_s;
}

bool ReadOptionsFile(const QString &programFolder, const OptionsEntryAction &action, QString *errorString)
{
    QFile file;
    QString reason;
    switch (openRegularFile(OptionsFilePath(programFolder), file, &reason)) {
    case RegularFileOpen::Missing:
    case RegularFileOpen::NotRegular:
        return true;
    case RegularFileOpen::Failed:
        return fail(errorString, reason);
    case RegularFileOpen::Opened:
        break;
    }
    // Callers quote the reason inside a sentence of their own, so it ends without a stop.
    const QString tooLarge =
        u"it is larger than %1 MiB, far more than settings need"_s.arg(largestOptionsFile >> 20);
    if (file.size() > largestOptionsFile)
        return fail(errorString, tooLarge);
    QByteArray bytes;
    if (!readPast(file, largestOptionsFile, bytes))
        return fail(errorString, file.errorString());
    if (bytes.size() > largestOptionsFile)
        return fail(errorString, tooLarge);
    // QString::fromUtf8() would drop a leading byte order mark itself, and so hide a second one.
    const QString text =
        QStringDecoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom)(bytes);

    // An editor may have put a byte order mark before the first key. Lines end in CR LF as written; a lone CR
    // or LF ends a line too, and so does the end of the file.
    qsizetype start = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    while (start < text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QStringView line = QStringView(text).sliced(start, end - start);
        if (const auto key = keyOf(line)) {
            if (auto error = action(*key, line.sliced(2).toString()))
                return fail(errorString, *error);
        }
        start = end + ((end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') ? 2 : 1);
    }
    return true;
}

bool ReadOptionsFile(const QString &programFolder, OptionsRecord &record, QString *errorString)
{
    OptionsRecord read;
    const bool ok = ReadOptionsFile(
        programFolder,
        [&read](OptionsKey key, const QString &value) -> std::optional<QString> {
            switch (key) {
            case OptionsKey::Top:
                read.top = value;
                break;
            case OptionsKey::Left:
                read.left = value;
                break;
            case OptionsKey::PicturePath:
                read.picturePath = value;
                break;
            }
            return std::nullopt;
        },
        errorString);
    if (ok)
        record = read;
    return ok;
}

bool WriteOptionsFile(const QString &programFolder, const OptionsRecord &record, QString *errorString)
{
    Q_ASSERT(record.top && record.left && record.picturePath);
    const QString top = record.top.value_or(QString());
    const QString left = record.left.value_or(QString());
    const QString picturePath = record.picturePath.value_or(QString());

    const auto hasLineBreak = [](const QString &text) {
        return text.contains(u'\r') || text.contains(u'\n');
    };
    if (hasLineBreak(picturePath))
        return fail(errorString, u"The picture path contains a line break."_s);
    if (hasLineBreak(top) || hasLineBreak(left))
        return fail(errorString, u"The position contains a line break."_s);
    // Half of a UTF-16 surrogate pair has no UTF-8 form: it would be stored as another character.
    if (!picturePath.isValidUtf16())
        return fail(errorString, u"The picture path contains a character that cannot be stored."_s);
    if (!top.isValidUtf16() || !left.isValidUtf16())
        return fail(errorString, u"The position contains a character that cannot be stored."_s);

    QByteArray bytes;
    bytes += "1=" + top.toUtf8() + "\r\n";
    bytes += "2=" + left.toUtf8() + "\r\n";
    bytes += "3=" + picturePath.toUtf8() + "\r\n";
    return replaceFile(OptionsFilePath(programFolder), bytes, errorString);
}

bool PrepareOptionsFolder(const QString &source, const QString &folder, QString *errorString)
{
    if (folder == source)
        return true;
    const QByteArray encoded = QFile::encodeName(folder);
    if (!QDir().mkpath(QFileInfo(folder).path()) ||
        (::mkdir(encoded.constData(), S_IRWXU) != 0 && errno != EEXIST))
        return fail(errorString, u"The folder %1 could not be made: %2."_s.arg(
                                     folder, QString::fromLocal8Bit(std::strerror(errno))));
    const QString target = OptionsFilePath(folder);
    // A dangling link says where the user keeps the file, so it counts as there.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
        return true;
    QFile file;
    QString reason;
    switch (openRegularFile(OptionsFilePath(source), file, &reason)) {
    case RegularFileOpen::Missing:
    case RegularFileOpen::NotRegular:
        return true;
    case RegularFileOpen::Failed:
        return fail(errorString, u"%1 could not be read to start %2 from: %3."_s.arg(OptionsFilePath(source),
                                                                                     target, reason));
    case RegularFileOpen::Opened:
        break;
    }
    QByteArray bytes;
    if (!readPast(file, largestOptionsFile, bytes) || bytes.size() > largestOptionsFile)
        return fail(errorString,
                    u"%1 could not be read whole to start %2 from."_s.arg(OptionsFilePath(source), target));
    return replaceFile(target, bytes, errorString);
}
