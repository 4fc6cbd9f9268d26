#pragma once

#include <QString>

// Starting the program with the desktop session. On Linux and other XDG desktops this is a machine-wide
// autostart entry; on Windows the machine-wide Run value (RunRegistry.h).

// Where machine-wide XDG autostart entries live.
QString defaultAutostartFolder();
QString autostartEntryFileName();

// The program path as the Exec key must hold it: "%" doubled, the path quoted when it holds a blank or another
// reserved character (with ", `, $ and \ escaped inside the quotes), then the key-file escapes for \, newline,
// tab and carriage return.
QString desktopExecValue(const QString& programPath);
QString autostartEntryText(const QString& programPath);

// Writes the entry into folder (created when missing), replacing an earlier one in one step so that a reader
// never sees half a file. On failure returns false with the reason in error.
bool writeAutostartEntry(const QString& folder, const QString& programPath, QString* error);

// The data of the Windows Run value: the path, quoted when it holds a blank, so that Windows cannot take a
// shorter prefix of it ("C:\Program") for the program.
QString runValueData(const QString& nativeProgramPath);
