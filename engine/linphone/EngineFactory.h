#pragma once

#include "core/VontelPaths.h"
#include "engine/IKestPhone.h"

// The engine on liblinphone, for tests and tools that link it; the program loads it as a module (EngineModule.h).
KestPhoneFactory makeKestPhoneFactory(const VontelPaths& paths);
