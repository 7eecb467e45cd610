#pragma once

#include <QString>

// The sandbox of a decoding child. A decoder with a hole, given a crafted picture, runs whatever the
// picture asks of it; confined, it can only compute, use memory, read and write the descriptors it holds,
// and end. It opens no file, makes no socket, starts no program and touches no other process.
//
// Made once in the decoder process (which probes what the kernel grants, and says in the log category
// quorvane.platform what it must go without), applied by each child before it reads a byte of a
// picture, after the image plugins are loaded.
class Confinement
{
public:
    static Confinement probe();

    // Confines the calling process for good: no new privileges, no file system (Landlock, where the
    // kernel has it) and a seccomp allowlist of system calls. A call outside the list is not made: the
    // process writes its number to answerFd (see PictureAnswer::writeForbiddenCall()) and ends. Returns
    // false, with the reason, when the allowlist cannot be put on; the caller then must not decode.
    [[nodiscard]] bool apply(int answerFd, QString *errorString) const;

    // The Landlock ABI of this kernel, 0 where it has none; why not, if not.
    int landlockAbi() const { return m_landlockAbi; }
    QString landlockMissing() const { return m_landlockMissing; }

    // The name of system call number on this machine, as the reason of a refusal says it.
    static QString callName(int number);

private:
    int m_landlockAbi = 0;
    QString m_landlockMissing;
};
