/*
 * Spawns a program in its own session and reaps it without blocking the window's thread. start
 * builds the argument array and the child's attributes, calls posix_spawn and hands the new pid to
 * watch, which waits through a pid descriptor in the event loop or, failing that, on a thread.
 * That thread never touches m_running, so the count needs no lock.
 */
#include "app/DetachedProcesses.h"

#include "core/Logging.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A descriptor that becomes readable when the process ends; -1 where the kernel has none (before Linux 5.3).
int pidDescriptor(int pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

} // namespace

DetachedProcesses::~DetachedProcesses() = default;

bool DetachedProcesses::start(const QString& program, const QStringList& arguments, QString* error)
{
    // argv holds pointers into these byte arrays, so words must stay alive and unchanged until
    // posix_spawn has returned.
    std::vector<QByteArray> words;
    words.push_back(program.toLocal8Bit());
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Sockets of the engine and files of the database stay here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The new program would otherwise inherit blocked and ignored signals, so the mask is emptied
    // and the handling reset. SIGKILL and SIGSTOP are left out of the set, as their handling
    // cannot be changed.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not search PATH, so argv[0] must be a
    // path.
    const int failed = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failed));
        return false;
    }
    ++m_running;
    watch(pid);
    return true;
}

void DetachedProcesses::watch(int pid)
{
    const int descriptor = pidDescriptor(pid);
    if (descriptor < 0) {
        // No descriptor to wait on: a thread waits for the one process instead.
        --m_running;
        // The thread captures only the pid, so it may outlive this object. A program waited for
        // this way is not counted by running().
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return;
    }
    auto* ended = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(ended, &QSocketNotifier::activated, this, [this, ended, pid, descriptor] {
        // Disabled before the descriptor is closed, so that the event loop does not poll a closed
        // or reused number.
        ended->setEnabled(false);
        ::waitpid(pid, nullptr, WNOHANG);
        ::close(descriptor);
        --m_running;
        // Deleted later, because this code runs inside the notifier's own signal.
        ended->deleteLater();
    });
}
