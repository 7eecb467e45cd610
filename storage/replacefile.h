#pragma once

#include <QString>

class QByteArray;

// Why not QSaveFile, which renames a new file over the old one too: a child killed at 200 random moments
// of saving (options/autotests/optionssavecrashtest) left QSaveFile's options.txt.XXXXXX behind, which
// nothing ever removes; as root QSaveFile gives the user's file a new inode owned by root with mode
// 0644, so the user can no longer save it; and it syncs the file but not its folder, so a power cut may
// lose the rename. Removing leftovers in turn must spare the staged file of another instance saving at
// that moment (optionssaverstest). The contract below is what closes each of these.
//
// Replaces the file at path whole with bytes, so that the path always holds either the old content or
// all of the new one, also after a power cut. Returns false with a reason in errorString on failure: a
// failure before the new file takes the old one's place leaves the old file as it was; a failure to sync
// the folder afterwards is reported although the new content is already in place.
//
// The steps: the bytes go to an unnamed file in the file's folder, which is given the old file's owner,
// group and mode before anything is written to it, and are synced to disk. The file is then named
// "<file>.saving-XXXXXXXX" (eight hex digits) through openFilesFolder, where the system shows the
// process's open files, renamed over the old one, and the folder is synced. Where the file system has no
// unnamed files, or openFilesFolder is not there (a chroot or sandbox without /proc), the file carries
// that name from the start. Tests name a folder that does not exist to take that way.
//
// Owner and group: the new file keeps those of the file it replaces, and a first file gets those of its
// folder, as far as the process may: root may give the file to its user, anyone else can at most keep a
// group of their own. So a save as root in a user's folder leaves a file that the user can still save.
//
// Leftovers: a process killed before the rename leaves its staged name behind. Each replacement removes
// those of the same file, and only those: plain files named as above, that no save in progress holds.
// A save holds its staged file locked (flock) from its creation to its end, so that two processes
// saving the same file at once never remove each other's.
//
// Links: a link at path is followed, through any chain of links, and the file it leads to is replaced in
// its own folder; the link stays. A dangling link is written through as well: the file is created where
// the link points, if that folder exists, because the link records where the user wants the file kept.
// A folder, a FIFO or a device at the end of the way is refused and left as it is.
[[nodiscard]] bool replaceFile(const QString &path, const QByteArray &bytes, QString *errorString,
                               const QString &openFilesFolder = QStringLiteral("/proc/self/fd"));
