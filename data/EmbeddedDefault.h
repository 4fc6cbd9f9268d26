#pragma once

#include <QString>

class VontelPaths;

// What an installed program needs below its top folder before the server name is read: the fixed folders, the
// ring, and for a workstation left to the embedded default (no server-name file, and no database.ini naming a
// server backend) a SQLite database made from the program's own schema with the server-name file pointing at
// it. Whatever is already there (a server-name file, database.ini, a database, a ring) is left as it is, except
// that an embedded database made by an earlier build gets the tables the schema gained since, its rows untouched.
// A server's database is never changed. Housekeeping: every failure is swallowed, the start-up goes on.
namespace EmbeddedDefault {

void prepare(const VontelPaths& paths);

// The embedded database's file, below the top folder.
QString databaseFile(const VontelPaths& paths);

} // namespace EmbeddedDefault
