#pragma once

#include "base/descriptor.h"

#include <QString>
#include <sys/types.h>

// The process that decodes the clock's pictures. main() starts it while the program still has a single
// thread, before QApplication: a copy of the program as it is then, small, with no thread of Qt's and no
// window. It loads the image plugins once, then waits on a socket for pictures: each comes as a path with
// the size that the clock shows, and each is opened, read and decoded in a fresh child of this process
// (BoundedChild), under its deadline from the start: neither the clock nor this process waits on a file
// system, so a file system that does not answer costs the one picture its deadline. The child opens only
// a plain file, is confined (Confinement) before it reads a byte of it, and its reader widens its bounds
// (readShownPart()) from what its library read of the header. The decoder process itself reads nothing of any
// picture. That child is forked, and its seccomp program made, while the decoder process waits for the
// picture, so that a picture costs no fork; the next one is forked once the answer has gone. The answer, the
// pixels or the reason for a refusal (PictureAnswer), goes back on the socket. A request that comes while
// another is decoding stops that one: the clock wants only the last. The decoder process ends with the clock,
// or when the clock closes its end of the socket.
//
// The wire between the clock and the decoder process: see PictureLoader, the clock's side.
class DecoderProcess
{
public:
    // Starts the decoder process. Call it first in main(), with main's arguments, while this process has a
    // single thread: where the arguments are those of startAgain(), this process becomes the decoder
    // process, and start() does not return. Without them, no decoder process can be started again.
    static DecoderProcess start(int argc = 0, char **argv = nullptr);
    // Where the arguments are those of startAgain(), becomes the decoder process and does not return; else
    // returns at once. For main() to call before it reads its command line, which these arguments are not.
    static void serveIfAsked(int argc, char **argv);
    // Starts another decoder process, once this one has threads: the program's own file started again, in
    // the role that start() gives it. For one that died or stopped answering, which goes with its object.
    static DecoderProcess startAgain();

    DecoderProcess(DecoderProcess &&other) noexcept;
    DecoderProcess &operator=(DecoderProcess &&other) noexcept;
    DecoderProcess(const DecoderProcess &) = delete;
    DecoderProcess &operator=(const DecoderProcess &) = delete;
    // Stops the decoder process and its child, if one is decoding.
    ~DecoderProcess();

    bool isRunning() const { return m_socket.isOpen(); }
    // Why it is not running.
    QString startError() const { return m_startError; }
    // The clock's end of the socket.
    int socket() const { return m_socket.get(); }
    pid_t pid() const { return m_pid; }

    // What travels on the socket: a request, followed by its path (in the file system's encoding), and an
    // answer's envelope, followed by the answer.
    struct Request
    {
        quint32 magic = requestMagic;
        quint32 serial = 0;
        qint32 width = 0;
        qint32 height = 0;
        quint32 pathSize = 0;
    };
    struct Envelope
    {
        quint32 magic = envelopeMagic;
        quint32 serial = 0;
        qint64 size = 0;
    };
    static constexpr quint32 requestMagic = 0x51564431;
    static constexpr quint32 envelopeMagic = 0x51564441;
    // Larger than any window that shows a picture.
    static constexpr int largestSide = 16384;
    // No file system takes a longer path.
    static constexpr quint32 longestPath = 4096;

private:
    DecoderProcess() = default;

    Descriptor m_socket;
    pid_t m_pid = -1;
    QString m_startError;
};
