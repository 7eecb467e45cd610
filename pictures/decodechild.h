#pragma once

#include <QSize>
#include <QtGlobal>
#include <functional>

class QImage;
class QString;

// What a decoding child may spend before it is stopped. The child enforces the first two on itself with
// resource limits; the clock stops it at the third.
struct DecodeBounds
{
    // Address space that the child may take beyond what it inherits from the clock.
    qint64 addressSpaceBytes = qint64(512) << 20;
    int processorSeconds = 1;
    int wallMilliseconds = 1500;
};

// Runs decode in a short-lived copy of this process (fork, and no other program), so that whatever a
// decoder does with a file, be it allocating gigabytes, spinning, or crashing, costs the clock only the
// wait, at most bounds.wallMilliseconds, and the reason. decode must give a picture no larger than
// largest; the child's picture comes back through a pipe, with its format, colours and colour space. The
// child may use only keptDescriptor (and the standard streams) of the clock's open files; it is gone
// when this returns. On failure returns false with the decoder's reason, or with what stopped the child.
[[nodiscard]] bool decodeInChild(const std::function<bool(QImage &, QString *)> &decode, int keptDescriptor,
                                 const QSize &largest, const DecodeBounds &bounds, QImage &picture,
                                 QString *errorString);
