#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>

// What a child may spend before it is stopped. The child enforces the first two on itself with resource
// limits; its parent stops it at the third.
struct ChildBounds
{
    // Address space that the child may take beyond what it inherits.
    qint64 addressSpaceBytes = qint64(512) << 20;
    int processorSeconds = 1;
    int wallMilliseconds = 1500;
};

// How a bounded child ended, from its parent's side.
struct ChildOutcome
{
    enum class Ended
    {
        // answer holds all that the child wrote before it exited normally.
        Answered,
        // The child was stopped, or stopped itself; reason says why and what bound it met.
        Stopped,
        // cancelFd became readable first, and the child was stopped.
        Cancelled
    };
    Ended ended = Ended::Stopped;
    QByteArray answer;
    QString reason;
};

// Runs work in a short-lived copy of this process (fork, and no other program), under bounds, so that
// whatever work does, be it allocating gigabytes, spinning, crashing or waiting for ever, costs the caller
// only the wait, at most bounds.wallMilliseconds, and the reason. work writes its answer into the
// descriptor it is given, at most largestAnswer bytes; a longer answer is refused as that. The child keeps
// only keptDescriptor (and the standard streams) of the caller's open files and is gone when this
// returns. Should cancelFd (if not -1) become readable first, the child is stopped at once.
// Call it only from a process with a single thread: the copy has only the calling thread.
[[nodiscard]] ChildOutcome runBoundedChild(const std::function<void(int answerFd)> &work, int keptDescriptor,
                                           const ChildBounds &bounds, qint64 largestAnswer,
                                           int cancelFd = -1);
