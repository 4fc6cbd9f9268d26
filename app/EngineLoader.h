#pragma once

#include "core/VontelPaths.h"
#include "engine/EngineModule.h"

#include <string>

// Loads the engine module, and liblinphone's two hundred libraries with it, when the first engine is made: the
// program's window is up by then. Only the program loads the engine this way; tests and tools link it.
class EngineLoader final
{
public:
    // The module's factory. Making an engine loads the module first; a module that cannot be loaded makes the
    // factory fail with the operator's message. The loader must outlive the factory.
    KestPhoneFactory factory(const VontelPaths& paths);

private:
    void load();

    bool m_loaded = false;
    EngineModuleEntry m_entry = nullptr;
    std::string m_error;
};
