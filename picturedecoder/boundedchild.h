#pragma once

#include "base/descriptor.h"
#include "picturedecoder/childbounds.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <sys/types.h>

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
        Cancelled,
        // The child ended, or was stopped at takenWithinMs, before it took its argument: its own doing,
        // never the argument's. It is gone.
        NotTaken
    };
    Ended ended = Ended::Stopped;
    QByteArray answer;
    QString reason;
    // The signal that ended a child that was Stopped, where one did; 0 where none did.
    int signal = 0;
    // Whether the child widened its bounds (Widen) at least once, as its parent saw: a work that widens
    // them before it reads its input knows by this whether its answer may be the input's doing.
    bool widened = false;
    // What the child wrote to its standard error, at most BoundedChild::largestErrorOutput bytes, as it
    // wrote them: for a log, once its control characters are escaped.
    QByteArray errorOutput;
};

// A short-lived copy of this process (fork, and no other program) that does one piece of work under
// bounds, so that whatever the work does, be it allocating gigabytes, spinning, crashing or waiting for
// ever, costs the caller only the wait, at most bounds.wallMilliseconds, and the reason. The child is
// forked ahead of its work: the fork and the preparation cost the caller nothing once run() is called.
// It keeps none of the caller's open files: its standard input and output are /dev/null, and its
// standard error a pipe that run() reads.
class BoundedChild
{
public:
    // In the child's work: widens its bounds, at most to run()'s widest, and tells the parent, whose
    // deadline moves with them. Meant for the work's first step, before it meets what could take it
    // over; a child taken over can widen them too, so widest is what the work may take at most.
    using Widen = std::function<void(const ChildBounds &bounds)>;
    // The work, in the child: it writes its answer into answerFd, at most largestAnswer bytes (a longer
    // answer is refused as that).
    using Work = std::function<void(int answerFd, const QByteArray &argument, const Widen &widen)>;
    // Runs in the child as soon as it is forked, before any bound is on, and gives the work.
    using Prepare = std::function<Work()>;
    // The most that run()'s argument may hold.
    static constexpr qsizetype largestArgument = 8 * 1024;
    // The most of the child's standard error that run() keeps; the rest is read and dropped.
    static constexpr qsizetype largestErrorOutput = 4096;
    // The most children that were stopped but have not ended (held in a file system that does not
    // answer, which they leave only when it answers): while that many have not, run() refuses at once.
    static constexpr int mostStillEnding = 4;

    // Forks the child, on the processor that this process runs on, so that it starts without waiting for
    // another to wake; the child and this process then keep the processors that this one was allowed.
    // Call it only from a process with a single thread: the copy has only the calling thread.
    explicit BoundedChild(const Prepare &prepare);
    BoundedChild(const BoundedChild &) = delete;
    BoundedChild &operator=(const BoundedChild &) = delete;
    // Stops the child, if it has not ended, and waits for its end.
    ~BoundedChild();

    // Whether the child waits for run(): false where it was never forked, or has ended meanwhile (killed
    // from outside, say), and is then waited for.
    [[nodiscard]] bool isWaiting();

    // Hands the child argument, puts bounds on it (which it may widen
    // up to widest) and waits for its answer. A child that has answered is stopped and waited for when this
    // goes; any other is gone when this returns. Should cancelFd (if not -1) become readable first, the child
    // is stopped at once. The child says when it has taken the argument, before its work begins: one that
    // has not by takenWithinMs (if not -1; one stopped, say) is stopped there, and one that ends before is
    // NotTaken too. Once only: a second call is refused.
    [[nodiscard]] ChildOutcome run(const QByteArray &argument, const ChildBounds &bounds,
                                   const ChildBounds &widest, qint64 largestAnswer, int cancelFd = -1,
                                   int takenWithinMs = -1);

private:
    pid_t m_pid = -1;
    bool m_used = false;
    int m_forkError = 0;
    Descriptor m_request;
    Descriptor m_answer;
    Descriptor m_errors;
    qint64 m_addressSpace = 0;
};

// One bounded child that works at once (no preparation, no argument).
[[nodiscard]] ChildOutcome runBoundedChild(const std::function<void(int answerFd)> &work,
                                           const ChildBounds &bounds, qint64 largestAnswer,
                                           int cancelFd = -1);
