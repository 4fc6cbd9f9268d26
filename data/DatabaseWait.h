#pragma once

#include <functional>

// The GUI thread also drives the SIP engine: while it waits on the database (a slow statement, a server that hangs)
// the engine must keep answering SIP. Every statement and connect runs inside a Scope; the program hooks the engine
// in, so that it is served from elsewhere for as long as the wait lasts.
namespace DatabaseWait {

// Called with true when the GUI thread starts waiting on the database and with false when it is back; nested
// scopes call it once.
using Hook = std::function<void(bool waiting)>;
void setHook(Hook hook);

class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

} // namespace DatabaseWait
