#pragma once

#include <QString>

// The administrator's file of machine-wide settings, beneath every operator's own vontel.ini.
namespace MachineConfigFile {

// vontel/vontel.ini in the first folder of $XDG_CONFIG_DIRS (default /etc/xdg) that holds one, as XDG says; empty
// when none does. Relative folders are skipped, as XDG says too.
QString find();

// Why the file cannot be trusted, in Portuguese: anyone but root owns it or its folder, or either is writable by
// the group or others. Empty when root alone can change it.
QString distrust(const QString& fileName);

} // namespace MachineConfigFile
