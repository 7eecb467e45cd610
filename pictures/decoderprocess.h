#pragma once

#include "base/descriptor.h"

#include <QByteArray>
#include <QString>
#include <sys/types.h>
#include <vector>

// The decoder process as the clock holds it: the program quorvane-picture-decoder, started with
// posix_spawn and connected by a socket (pictures/decoderwire.h), which decodes the clock's pictures
// (picturedecoder/decoderprocess.h). The clock starts it first in main(), before QApplication and on a
// thread of its own (pictures/decoderlaunch.h), so that it gets ready beside the clock's start, and again
// for one that died or stopped answering. The program
// is found by one rule: relative to the clock's own folder, as the install lays them out; nothing else (no
// PATH, no environment) is looked at. It is started only where no one but root or the user the clock runs
// as could have put it there (pictures/installedprogram.h), else refused with the reason.
class DecoderProcess
{
public:
    // What the program is started with besides its socket: the environment, and the clock's processor,
    // which it keeps off while it gets ready. Both are taken on the clock's thread, so that a start on
    // another thread (pictures/decoderlaunch.h) gets neither the variables that the clock sets meanwhile
    // nor that thread's processor.
    struct Surroundings
    {
        static Surroundings ofThisThread();

        std::vector<QByteArray> environment;
        int clockProcessor = -1;
    };

    // Starts the decoder program beside the running clock's own file.
    static DecoderProcess start(const Surroundings &surroundings = Surroundings::ofThisThread());
    // Starts the decoder program that the install puts beside a clock in clockFolder: in the folder for
    // helper programs under the same prefix, at the same place relative to it as installed.
    static DecoderProcess
    startInstalledBeside(const QByteArray &clockFolder,
                         const Surroundings &surroundings = Surroundings::ofThisThread());
    // Starts program in the decoder program's role, given the same arguments as the decoder program,
    // with no check of where it is.
    static DecoderProcess startProgram(const QByteArray &program);

    DecoderProcess(DecoderProcess &&other) noexcept;
    DecoderProcess &operator=(DecoderProcess &&other) noexcept;
    DecoderProcess(const DecoderProcess &) = delete;
    DecoderProcess &operator=(const DecoderProcess &) = delete;
    // Stops the decoder process (and with it its child, if one is decoding) and waits for its end, at
    // most endingMilliseconds: one that does not end by then (held in a file system that does not
    // answer, which it leaves only when that answers) is waited for by the next start().
    ~DecoderProcess();

    bool isRunning() const { return m_socket.isOpen(); }
    // Why it is not running.
    QString startError() const { return m_startError; }
    // The clock's end of the socket.
    int socket() const { return m_socket.get(); }
    pid_t pid() const { return m_pid; }

    static constexpr int endingMilliseconds = 1000;

private:
    DecoderProcess() = default;
    // The folder of the running clock's own file, as it was when first asked.
    static QByteArray clockFolder();
    // Starts the program at path, named shown in a message.
    static DecoderProcess spawn(const QByteArray &path, const QString &shown,
                                const Surroundings &surroundings);

    Descriptor m_socket;
    pid_t m_pid = -1;
    QString m_startError;
};
