#include "engine/linphone/CoreLoop.h"

#include <QSocketNotifier>
#include <QThread>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

// Readable events between two timer turns beyond which the sockets wait for the timer.
constexpr int MaxReadsPerTimerTurn = 200;

int boundPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

unsigned long socketInode(int fd)
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return 0;
    return st.st_ino;
}

} // namespace

CoreLoop::CoreLoop(std::function<bool(bool)> turn, std::function<bool()> busy, QObject* parent)
    : QObject(parent), m_turn(std::move(turn)), m_busy(std::move(busy))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CoreLoop::onTimer);
}

CoreLoop::~CoreLoop() = default;

void CoreLoop::start()
{
    m_running = true;
    m_timer.start(0);
}

void CoreLoop::stop()
{
    m_running = false;
    m_timer.stop();
    enableNotifiers(false);
}

void CoreLoop::watchPort(int port)
{
    m_port = port;
    rescan();
}

void CoreLoop::rescan()
{
    m_watched.clear();
    if (m_port <= 0)
        return;
    // The core does not hand out its sockets: they are the ones of this process bound to its SIP port.
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return;
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own)
            continue;
        const unsigned long inode = socketInode(int(fd));
        if (inode == 0 || boundPort(int(fd)) != m_port)
            continue;
        Watched w;
        w.fd = int(fd);
        w.inode = inode;
        w.notifier = std::make_unique<QSocketNotifier>(w.fd, QSocketNotifier::Read);
        connect(w.notifier.get(), &QSocketNotifier::activated, this, &CoreLoop::onReadable);
        w.notifier->setEnabled(m_running);
        m_watched.push_back(std::move(w));
    }
    closedir(folder);
}

bool CoreLoop::socketsChanged() const
{
    if (m_port > 0 && m_watched.empty())
        return true;
    for (const Watched& w : m_watched) {
        if (socketInode(w.fd) != w.inode)
            return true;
    }
    return false;
}

void CoreLoop::enableNotifiers(bool on)
{
    for (Watched& w : m_watched)
        w.notifier->setEnabled(on);
}

void CoreLoop::wake()
{
    if (QThread::currentThread() != thread() || !m_running)
        return;
    if (!m_timer.isActive() || m_timer.remainingTime() > 0)
        m_timer.start(0);
}

void CoreLoop::expectTraffic()
{
    if (QThread::currentThread() != thread() || !m_running)
        return;
    m_sinceActivity.restart();
    wake();
}

int CoreLoop::interval() const
{
    if (m_busy())
        return BusyMs;
    return m_sinceActivity.isValid() && m_sinceActivity.elapsed() < RecentForMs ? RecentMs : IdleMs;
}

void CoreLoop::rearm()
{
    if (!m_running)
        return;
    const int wanted = interval();
    if (!m_timer.isActive() || m_timer.remainingTime() > wanted)
        m_timer.start(wanted);
}

void CoreLoop::onTimer()
{
    if (!m_running)
        return;
    // The core may have closed and opened its transports again (a network change): watch the new ones.
    if (socketsChanged())
        rescan();
    m_readsSinceTimer = 0;
    enableNotifiers(true);
    // While another thread serves the core, its state is not read from here either: the quick pace until it is back.
    m_timer.start(m_turn(true) ? interval() : BusyMs);
}

void CoreLoop::onReadable()
{
    m_sinceActivity.restart();
    // Declined while another thread serves the core, or a socket nobody reads: the timer takes over until its
    // next turn, so that a readable socket never makes this loop spin.
    if (!m_turn(false) || ++m_readsSinceTimer > MaxReadsPerTimerTurn) {
        enableNotifiers(false);
        m_timer.start(BusyMs);
        return;
    }
    rearm();
}
