#pragma once

class QFile;
class QString;

// What openRegularFile() found at a path.
enum class RegularFileOpen
{
    Opened,
    // Nothing is there (also a dangling link, or a folder on the way that does not exist).
    Missing,
    // Something is there, but no plain file: a folder, a FIFO, a device, a socket.
    NotRegular,
    // A plain file that could not be opened, for example for want of permission.
    Failed
};

// Opens path for reading only when it is a plain file, and never waits for it: a FIFO with no writer, a
// terminal or a device would otherwise block the opening, or hand out endless bytes. Nothing else is
// opened at all: the path is looked at first (O_PATH), and the plain file found is what is opened, through
// /proc. A link is followed, and what it leads to must be a plain file. A file system that does not
// answer holds the caller in it: call it where that costs only a deadline. On Opened, file reads from it
// without waiting (a kernel's file that has no data yet fails the read) and closes it when done; otherwise
// file is untouched and errorString says why, in the terms of QFile's own reasons.
[[nodiscard]] RegularFileOpen openRegularFile(const QString &path, QFile &file, QString *errorString);
