#pragma once

#include "app/VontelPaths.h"
#include "engine/IKestPhone.h"

// The program's engine factory.
KestPhoneFactory makeKestPhoneFactory(const VontelPaths& paths);
