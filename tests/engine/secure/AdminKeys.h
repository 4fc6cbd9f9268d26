#pragma once

#include <QString>

struct EnginePhone;

// Gives the phone administrator keys of vontel.ini (lines "Key=value\n"), read as the program reads the file at
// start, and applies them. False when the file was not taken as a whole.
bool loadAdminKeys(EnginePhone& phone, const QString& lines);
