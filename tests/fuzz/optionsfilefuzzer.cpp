// Feeds options.txt arbitrary bytes and records arbitrary texts. The first byte of an input picks what
// the rest means:
//   0  the bytes of options.txt as they are;
//   1  a short piece of bytes repeated up to 256 times, or a million times when the scale is 255 and
//      the input is replayed, for lines of megabytes and files of a million lines;
//   2  three texts of UTF-16 code units that are written with WriteOptionsFile and read back.
// Any broken property aborts, which the fuzzer reports with the input that caused it.

#include "options/optionsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype largestExpandedFile = 4 << 20;
constexpr uchar millionRepeats = 0xFF;
bool replaying = false;

void check(bool holds, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "Broken: %s\n", property);
    std::abort();
}

QByteArray fileBytes(const QTemporaryDir &dir)
{
    QFile file(dir.filePath(u"options.txt"_s));
    check(file.open(QIODevice::ReadOnly), "options.txt can be opened after the operation");
    return file.readAll();
}

void putFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    QFile file(dir.filePath(u"options.txt"_s));
    check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "the input can be stored");
}

// Where the entries stand as a plain scan of the bytes sees them: lines end at CR LF, CR or LF, and a
// line is an entry when it begins with a key and "=" (after a byte order mark on the first line).
struct EntryBytes
{
    OptionsKey key;
    qsizetype valueStart;
    qsizetype valueEnd;
};

QList<EntryBytes> entriesByScanning(const QByteArray &bytes)
{
    QList<EntryBytes> entries;
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start <= bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        if (end - start >= 2 && bytes[start + 1] == '=' && bytes[start] >= '1' && bytes[start] <= '3')
            entries.append({OptionsKey(bytes[start] - '0'), start + 2, end});
        if (end == bytes.size())
            break;
        start = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
    return entries;
}

void readsAnyBytes(const QByteArray &bytes)
{
    QTemporaryDir dir;
    check(dir.isValid(), "a temporary folder exists");
    putFile(dir, bytes);

    const QList<EntryBytes> expected = entriesByScanning(bytes);
    qsizetype seen = 0;
    OptionsRecord last;
    QString error;
    const bool read = ReadOptionsFile(
        dir.path(),
        [&](OptionsKey key, const QString &value) -> std::optional<QString> {
            check(seen < expected.size(), "only a line that begins with a key is an entry");
            const EntryBytes &entry = expected[seen++];
            check(key == entry.key, "entries come in file order");
            check(!value.contains(u'\r') && !value.contains(u'\n'), "a value holds no line break");
            QStringDecoder decoder(QStringDecoder::Utf8,
                                   QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            const QString decoded =
                decoder(QByteArrayView(bytes).sliced(entry.valueStart, entry.valueEnd - entry.valueStart));
            if (!decoder.hasError())
                check(value == decoded, "a value is the rest of its line");
            (key == OptionsKey::Top    ? last.top
             : key == OptionsKey::Left ? last.left
                                       : last.picturePath) = value;
            return std::nullopt;
        },
        &error);
    check(read, "a readable plain file always reads");
    check(seen == expected.size(), "every line that begins with a key is an entry");
    check(fileBytes(dir) == bytes, "reading leaves the file as it was");

    OptionsRecord record{u"before"_s, u"before"_s, u"before"_s};
    check(ReadOptionsFile(dir.path(), record), "the record form reads too");
    check(record == last, "the record holds the last entry of each key");

    // Whatever was read, once every field is present, writes and reads back unchanged.
    const OptionsRecord complete{last.top.value_or(QString()), last.left.value_or(QString()),
                                 last.picturePath.value_or(QString())};
    check(WriteOptionsFile(dir.path(), complete, &error), "texts read from the file can be written");
    OptionsRecord again;
    check(ReadOptionsFile(dir.path(), again) && again == complete, "a written record reads back");
}

QString utf16Text(FuzzedDataProvider &data)
{
    const std::string units = data.ConsumeRandomLengthString(4096);
    QString text;
    for (std::size_t i = 0; i + 1 < units.size(); i += 2)
        text.append(QChar(char16_t(uchar(units[i]) | uchar(units[i + 1]) << 8)));
    return text;
}

void writesAnyRecord(FuzzedDataProvider &data)
{
    const OptionsRecord record{utf16Text(data), utf16Text(data), utf16Text(data)};
    QTemporaryDir dir;
    check(dir.isValid(), "a temporary folder exists");
    const QByteArray previous("1=1\r\n2=2\r\n3=previous\r\n");
    putFile(dir, previous);

    QString error;
    const bool written = WriteOptionsFile(dir.path(), record, &error);
    // A line break would split the file's lines; a lone surrogate has no UTF-8 form to store.
    const auto unstorable = [](const std::optional<QString> &text) {
        return text->contains(u'\r') || text->contains(u'\n') || !text->isValidUtf16();
    };
    const bool refusable =
        unstorable(record.top) || unstorable(record.left) || unstorable(record.picturePath);
    if (!written) {
        check(refusable, "a record of storable texts is written");
        check(!error.isEmpty(), "a refusal says why");
        check(fileBytes(dir) == previous, "a refused record leaves the previous file whole");
        return;
    }
    check(!refusable, "a record that would break the file is refused");
    OptionsRecord read;
    check(ReadOptionsFile(dir.path(), read), "a written file reads");
    check(read == record, "a written record reads back identical");
}

} // namespace

// Given files rather than folders, the fuzzer runs each once: then the scale of a million repeats
// applies. While it fuzzes, every input stays small so that it keeps its pace.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    for (int i = 1; i < *argc; ++i) {
        if ((*argv)[i][0] != '-' && QFileInfo(QString::fromLocal8Bit((*argv)[i])).isFile())
            replaying = true;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size == 0)
        return 0;
    const auto rest = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes) + 1, qsizetype(size - 1));
    switch (bytes[0] % 3) {
    case 0:
        readsAnyBytes(rest);
        break;
    case 1: {
        if (rest.size() < 2)
            break;
        const uchar scale = uchar(rest[0]);
        const qsizetype repeats = qsizetype(1) << (scale == millionRepeats && replaying ? 20 : scale % 9);
        const QByteArray piece = rest.sliced(1);
        readsAnyBytes(piece.repeated(std::min<qsizetype>(repeats, largestExpandedFile / piece.size())));
        break;
    }
    default: {
        FuzzedDataProvider data(bytes + 1, size - 1);
        writesAnyRecord(data);
        break;
    }
    }
    return 0;
}
