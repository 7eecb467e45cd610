#include "decoderlaunch.h"

DecoderLaunch::DecoderLaunch()
    // Deferred to take() only where the thread cannot be made (libstdc++ falls back to it then).
    : m_started(std::async(std::launch::async | std::launch::deferred,
                           [surroundings = DecoderProcess::Surroundings::ofThisThread()] {
                               return DecoderProcess::start(surroundings);
                           }))
{}

DecoderProcess DecoderLaunch::take()
{
    return m_started.get();
}
