#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace linphone {
class Core;
} // namespace linphone

// Iterates the core on a thread of its own while the GUI thread waits on the database, so calls keep their media and
// SIP its answers. The GUI thread touches nothing of the engine meanwhile, and stops this one before it does again.
class CoreServer final
{
public:
    CoreServer() = default;
    CoreServer(const CoreServer&) = delete;
    CoreServer& operator=(const CoreServer&) = delete;
    ~CoreServer() { stop(); }

    void start(std::shared_ptr<linphone::Core> core);
    // Returns once the thread has let go of the core.
    void stop();
    bool serving() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_stopRequested;
    bool m_stop = false;
};
