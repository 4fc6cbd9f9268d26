#pragma once

#include "core/VontelPaths.h"
#include "engine/IKestPhone.h"

// The program's engine factory.
KestPhoneFactory makeKestPhoneFactory(const VontelPaths& paths);
