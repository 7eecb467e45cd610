#pragma once

#include <QString>

class QByteArray;

// Replaces the file at path whole with bytes, so that the path always holds either the old content or
// all of the new one. The bytes go to an unnamed file in the same folder and are synced to disk; the file
// is then named "<file>.saving-XXXXXXXX" and renamed over the old one. A process killed between those two
// steps leaves that name behind, and the next replacement of the same file removes it. A link at path is
// followed, and the new file keeps the permissions of the one it replaces. Returns false with a reason in
// errorString on failure; the old file then stays as it was.
bool replaceFile(const QString &path, const QByteArray &bytes, QString *errorString);
