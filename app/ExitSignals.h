#pragma once

#include <functional>

// A logout, a shutdown or Ctrl+C ends the program the way "Finalizar e Fechar a Conexão" does: calls are ended,
// their rows closed and their recordings finished, instead of the process simply dying. SIGTERM, SIGINT and SIGHUP
// are turned into a call of `onExit` on the GUI thread (a signal handler may do almost nothing itself), and so is
// the desktop session's end.
namespace ExitSignals {

void install(std::function<void()> onExit);

} // namespace ExitSignals
