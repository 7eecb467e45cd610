#pragma once

#include <QString>
#include <functional>
#include <optional>

// The clock's settings as options.txt holds them: plain texts, given no meaning here.
// A field is absent when the file has no entry of its key; a line "3=" gives a present, empty path.
struct OptionsRecord
{
    std::optional<QString> top;
    std::optional<QString> left;
    std::optional<QString> picturePath;

    friend bool operator==(const OptionsRecord &, const OptionsRecord &) = default;
};

// The longest picture path that the clock takes, in UTF-16 characters. The system opens no path longer
// than 4096 bytes; this is sixteen times as much, and the path box opens with it at once (with 16 Mi
// characters it took 4.5 s). A longer stored path is reported as unusable at start-up, never cut.
constexpr qsizetype LongestPicturePath = 65'536;

// Keys of the entries "1=", "2=" and "3=".
enum class OptionsKey
{
    Top = 1,
    Left = 2,
    PicturePath = 3
};

// Called for each entry in file order. Returning an error text ends the reading there.
using OptionsEntryAction = std::function<std::optional<QString>(OptionsKey key, const QString &value)>;

// The file options.txt in the folder (options/optionslocation.h); a folder ending in a separator still
// names it.
QString OptionsFilePath(const QString &folder);

// Reads every entry of options.txt. A missing file, or anything but a plain file at that path (a FIFO, a
// device, a folder), reads as a record with every field absent, and is never waited for; a later entry
// of a key replaces an earlier one. Never changes the file. Returns false with a reason in errorString
// when the file exists but cannot be read, or holds more than 16 MiB, whatever size it reports: no more
// than that is ever read. The reason is a phrase without a closing stop, for the caller's own sentence.
[[nodiscard]] bool ReadOptionsFile(const QString &programFolder, OptionsRecord &record,
                                   QString *errorString = nullptr);

// The same reading, handing each entry to action as its line is read instead of filling a record.
[[nodiscard]] bool ReadOptionsFile(const QString &programFolder, const OptionsEntryAction &action,
                                   QString *errorString = nullptr);

// Replaces options.txt whole with the three lines "1=top", "2=left", "3=path", each ended by CR LF;
// every field of record must be present. The replacement is atomic and survives a power cut, and keeps
// the old file's owner, group and mode (see replaceFile). If options.txt is a link, the file it leads to
// is replaced and the link stays; a dangling link is written through, creating the file where it
// points. A text holding a line break would corrupt the other lines, and one holding half of a
// surrogate pair would not read back as written, so such a record is refused and nothing is written.
// The reason in errorString is a sentence of its own.
[[nodiscard]] bool WriteOptionsFile(const QString &programFolder, const OptionsRecord &record,
                                    QString *errorString = nullptr);

// Makes folder ready to hold the user's own options.txt where it is not source, the folder beside the
// program: makes it where missing (private to the user, its parents as usual) and, where it holds nothing
// named options.txt yet and source holds a plain one, copies that one in byte for byte, as WriteOptionsFile
// replaces. So the user's file starts from the one beside the program. Returns false with the reason, a
// sentence of its own, when the folder could not be made or the copy failed.
[[nodiscard]] bool PrepareOptionsFolder(const QString &source, const QString &folder, QString *errorString);
