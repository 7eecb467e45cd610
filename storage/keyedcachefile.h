#pragma once

#include <QString>
#include <optional>

// A short text that the program keeps from one start to the next, in a file of its own that holds the key
// the text was kept under, then the text. The file is a cache: whatever it holds, or the lack of it, reads
// as nothing where it is not a plain file of this form under the same key, in UTF-8 and at most
// maxKeyedCacheFileBytes long. It is opened as openRegularFile() opens, so a FIFO or a device never blocks
// it.
inline constexpr qint64 maxKeyedCacheFileBytes = 4096;

[[nodiscard]] std::optional<QString> readKeyedCacheFile(const QString &path, const QString &key);

// Keeps text under key at path: a new file in the same folder, renamed over path, so a reader finds the old
// text or the new one whole. A link at path is replaced, not followed, so the write never reaches a file
// elsewhere. Nothing is synced to disk, as a text lost in a power cut only costs a start the time it
// saved. The folder is made if it is missing. Neither key nor text may hold a line break. Returns false
// with the reason on failure.
[[nodiscard]] bool writeKeyedCacheFile(const QString &path, const QString &key, const QString &text,
                                       QString *errorString);
