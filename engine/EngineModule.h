#pragma once

#include "core/VontelPaths.h"
#include "engine/IKestPhone.h"

// The engine module's one entry point: the program loads the module at run time and looks this name up, so that
// liblinphone and its libraries are not loaded before the program's main().
extern "C" void vontelEngineFactory(const VontelPaths& paths, KestPhoneFactory& factory);
using EngineModuleEntry = void (*)(const VontelPaths& paths, KestPhoneFactory& factory);
inline constexpr char EngineModuleEntryName[] = "vontelEngineFactory";
// The module's file: in the installation's engine module folder, beside the program in the build folder.
inline constexpr char EngineModuleFileName[] = "vontel-engine.so";
