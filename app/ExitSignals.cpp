#include "app/ExitSignals.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the GUI thread reads the byte and does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}

} // namespace

void ExitSignals::install(std::function<void()> onExit)
{
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
    auto run = std::make_shared<std::function<void()>>(std::move(onExit));
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [notifier, run] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_pipe[0], &byte, 1);
        // A second signal while the first exit is running changes nothing.
        notifier->setEnabled(false);
        (*run)();
    });
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, qApp, [run](QSessionManager&) { (*run)(); },
                     Qt::DirectConnection);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}
