/*
 * Runs a thread that iterates the core until told to stop. The mutex guards the stop flag and is
 * released around each iteration, so a stop request waits for the turn under way only when joining
 * the thread.
 */
#include "engine/linphone/CoreServer.h"

#include "engine/linphone/VideoContext.h"

#include <linphone++/linphone.hh>

void CoreServer::start(std::shared_ptr<linphone::Core> core)
{
    if (!core || m_thread.joinable())
        return;
    // No thread exists at this point, so the flag can be reset without the mutex.
    m_stop = false;
    m_thread = std::thread([this, core = std::move(core)] {
        using namespace std::chrono_literals;
        std::unique_lock<std::mutex> lock(m_mutex);
        // Most statements are back within a millisecond or two: only a wait that lasts is served from here.
        if (m_stopRequested.wait_for(lock, 30ms, [this] { return m_stop; }))
            return;
        while (!m_stop) {
            lock.unlock();
            core->iterate();
            releaseVideoDrawingContext();
            lock.lock();
            m_stopRequested.wait_for(lock, 10ms, [this] { return m_stop; });
        }
    });
}

void CoreServer::stop()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_stopRequested.notify_all();
    m_thread.join();
}
