/*
 * Runs DecoderProcess::start on a second thread and passes the result back in m_started; m_ended
 * goes the other way and lets that thread finish, and m_changed signals both.
 */
#include "decoderlaunch.h"

#include <pthread.h>
#include <system_error>
#include <utility>

DecoderLaunch::DecoderLaunch()
{
    const DecoderProcess::Surroundings surroundings = DecoderProcess::Surroundings::ofThisThread();
    try {
        m_starting = std::thread([this, surroundings] {
            ::pthread_setname_np(::pthread_self(), "quorvane-launch");
            DecoderProcess started = DecoderProcess::start(surroundings);
            std::unique_lock lock(m_mutex);
            m_started.emplace(std::move(started));
            m_changed.notify_all();
            // Waiting releases the mutex, so take() can go on while this thread idles.
            m_changed.wait(lock, [this] { return m_ended; });
        });
    } catch (const std::system_error &) {
        m_started.emplace(DecoderProcess::start(surroundings));
    }
}

DecoderLaunch::~DecoderLaunch()
{
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_started.has_value(); });
        m_ended = true;
    }
    m_changed.notify_all();
    if (m_starting.joinable())
        m_starting.join();
}

DecoderProcess DecoderLaunch::take()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_started.has_value(); });
    // The optional stays engaged after the move, so the destructor's wait for it still passes.
    return std::move(*m_started);
}
