#pragma once

#include <QString>

// What the options window tells the user of its options file, in the program's own words. file is the
// path of options.txt (OptionsFilePath()); a reason is as ReadOptionsFile() or WriteOptionsFile() gives it.

// The file could not be read, so the window shows its starting values.
[[nodiscard]] QString optionsWindowReadFailure(const QString &file, const QString &reason);

// The stored picture path is longer than the path box takes; the box starts empty rather than cut it.
[[nodiscard]] QString optionsWindowPathTooLong(const QString &file, qsizetype length, qsizetype longest);

// A save of the window's options failed.
[[nodiscard]] QString optionsWindowSaveFailure(const QString &file, const QString &reason);
