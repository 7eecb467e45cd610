#pragma once

#include "decoderprocess.h"

#include <optional>
#include <thread>

// The decoder program started at once on a thread of its own: posix_spawn holds the thread that calls it
// until the program's exec, and the program then loads its libraries on that thread's processor, one
// that the kernel found free. Neither is the clock's thread or processor, which go on with the clock's
// start; on a busy machine the two would otherwise take turns on one processor for milliseconds.
class DecoderLaunch
{
public:
    // Starts it with the surroundings of the calling thread, taken before this returns; on this thread
    // where no other can be made.
    DecoderLaunch();
    // Not taken (a start that hands over to a running clock), it waits for the start and then stops what
    // it started.
    ~DecoderLaunch();
    DecoderLaunch(const DecoderLaunch &) = delete;
    DecoderLaunch &operator=(const DecoderLaunch &) = delete;

    // The decoder process, once its start has returned; once only.
    DecoderProcess take();

private:
    void waitForTheStart();

    std::optional<DecoderProcess> m_started;
    std::thread m_starting;
};
