#pragma once

#include <QString>
#include <linux/filter.h>
#include <vector>

// The sandboxes of the decoder process and of each decoding child. A decoder with a hole, given a crafted
// picture, runs whatever the picture asks of it; confined, it can only compute, use memory, read and write
// the descriptors it holds, and end. It opens no file, makes no socket, starts no program and touches no
// other process.
//
// Probed once in the decoder process (what the kernel grants; the log category quorvane.platform says
// what it must go without, once). Each child, forked ahead of its picture, prepares its own seccomp
// program while it waits, and applies it before it reads a byte of the picture, after the image plugins
// are loaded: then putting it on takes a few system calls.
class Confinement
{
public:
    // Asks the kernel for its Landlock ABI.
    static Confinement probe();
    // The confinement that a probe found: Landlock's ABI, or 0 and the error with which the kernel
    // refused to tell it (ENOSYS: no Landlock; EOPNOTSUPP: turned off). Without it, the children are
    // confined by the seccomp allowlist alone, which is logged here, once for all children.
    Confinement(int landlockAbi, int landlockError);

    // Compiles the seccomp allowlist of the calling process (its own process id is in it), for apply():
    // the costly part, done ahead. Should that fail, apply() refuses with the reason.
    void prepare();

    // Confines the calling process for good: no capability, no new privileges, no file system (Landlock,
    // where the kernel has it) and a seccomp allowlist of system calls. A call outside the list is not made:
    // the process writes its number to answerFd (see PictureAnswer::writeForbiddenCall()) and ends. Returns
    // false, with the reason, when the allowlist cannot be put on or was not prepared; the caller then must
    // not decode.
    [[nodiscard]] bool apply(int answerFd, QString *errorString) const;

    // Confines the decoder process for good, once its plugins and libraries are loaded and before its
    // first picture: no capability, no new privileges; it starts no program and makes no socket but a
    // pair (seccomp: such a call fails with EPERM), and where the kernel has Landlock it executes, writes,
    // makes and removes no file but writes /dev/null, which its children open as their streams. It still
    // reads: its children open the pictures. Its children keep all this beneath their own confinement.
    // Returns false, with the reason, where a part of it cannot be put on.
    [[nodiscard]] bool applyToDecoderProcess(QString *errorString) const;

    // The Landlock ABI of this kernel, 0 where it has none; why not, if not.
    int landlockAbi() const { return m_landlockAbi; }
    QString landlockMissing() const { return m_landlockMissing; }

    // The name of system call number on this machine, as the reason of a refusal says it.
    static QString callName(int number);

private:
    int m_landlockAbi = 0;
    QString m_landlockMissing;
    std::vector<sock_filter> m_filter;
    QString m_filterError;
};
