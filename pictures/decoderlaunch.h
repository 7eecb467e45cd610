#pragma once

#include "decoderprocess.h"

#include <future>

// The decoder program started at once on a thread of its own: posix_spawn holds the thread that calls it
// until the program's exec, and the program then loads its libraries on that thread's processor, one
// that the kernel found free. Neither is the clock's thread or processor, which go on with the clock's
// start; on a busy machine the two would otherwise take turns on one processor for milliseconds.
class DecoderLaunch
{
public:
    // Starts it with the surroundings of the calling thread, taken before this returns.
    DecoderLaunch();
    // The decoder process, once its start has returned; once only. Where no thread could be made, it is
    // started here.
    DecoderProcess take();

private:
    // Not taken (a start that hands over to a running clock), its destruction waits for the start and
    // then stops what it started.
    std::future<DecoderProcess> m_started;
};
