#pragma once

#include "decoderprocess.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// The decoder program started at once on a thread of its own: posix_spawn holds the thread that calls it
// until the program's exec, and the program then loads its libraries on that thread's processor, one
// that the kernel found free. Neither is the clock's thread or processor, which go on with the clock's
// start; on a busy machine the two would otherwise take turns on one processor for milliseconds.
// The decoder ends with the thread that started it (the kernel's death signal follows the parent thread,
// not the parent process), so that thread waits, idle, until the launch ends with the clock.
class DecoderLaunch
{
public:
    // Starts it with the surroundings of the calling thread, taken before this returns; on this thread
    // where no other can be made.
    DecoderLaunch();
    // Not taken (a start that hands over to a running clock), it stops what it started; taken, the
    // decoder, if it still runs, gets its death signal as the starting thread ends.
    ~DecoderLaunch();
    DecoderLaunch(const DecoderLaunch &) = delete;
    DecoderLaunch &operator=(const DecoderLaunch &) = delete;

    // The decoder process, once its start has returned; once only.
    DecoderProcess take();

private:
    std::optional<DecoderProcess> m_started;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ended = false;
    std::thread m_starting;
};
