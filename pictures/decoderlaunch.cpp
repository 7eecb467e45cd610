#include "decoderlaunch.h"

#include <system_error>
#include <utility>

DecoderLaunch::DecoderLaunch()
{
    const DecoderProcess::Surroundings surroundings = DecoderProcess::Surroundings::ofThisThread();
    try {
        m_starting =
            std::thread([this, surroundings] { m_started.emplace(DecoderProcess::start(surroundings)); });
    } catch (const std::system_error &) {
        m_started.emplace(DecoderProcess::start(surroundings));
    }
}

DecoderLaunch::~DecoderLaunch()
{
    waitForTheStart();
}

DecoderProcess DecoderLaunch::take()
{
    waitForTheStart();
    return std::move(*m_started);
}

void DecoderLaunch::waitForTheStart()
{
    if (m_starting.joinable())
        m_starting.join();
}
