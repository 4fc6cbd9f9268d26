#pragma once

#include <QString>

// The small ANSI text files and folders below the top folder. Every operation swallows its errors: these are
// housekeeping steps that must never stop the program.
namespace LocalFiles {

// The first line (up to the first CR or LF), decoded from Windows-1252; empty when the file cannot be read.
QString readFirstLine(const QString& path);
// Creates or truncates the file with one line ending in CR LF; false when it could not be written.
bool writeLine(const QString& path, const QString& line);
// Creates a folder with its parents; false when it already exists or could not be made.
bool createFolder(const QString& path);
bool removeFile(const QString& path);
// Sets an existing file's modification time to now without changing it; a missing file stays missing.
void touchFile(const QString& path);

} // namespace LocalFiles
