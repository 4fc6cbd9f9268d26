#pragma once

#include <QByteArray>
#include <QString>

enum class DatabaseDriver
{
    SqlServer,
    PostgreSql,
    Sqlite,
    Unknown
};

// The deployment's database settings, from database.ini in the top folder. An administrator writes that file;
// the program only reads it. Without the file the embedded SQLite database is used, without credentials.
struct DatabaseSettings
{
    DatabaseDriver driver = DatabaseDriver::Sqlite;
    // The Driver value as written, for the error text of an unknown one.
    QString driverName = QStringLiteral("sqlite");
    QString userName;
    QString password;
    QString fallbackPassword;
    // The ODBC driver that reaches SQL Server.
    QString odbcDriver = QStringLiteral("FreeTDS");

    static DatabaseSettings load(const QString& iniPath);
    // [Database] section of an INI text: keys and section names are matched without regard to case, values are
    // taken as they stand after trimming (a password may hold ';', '=', '#' or ',').
    static DatabaseSettings parse(const QByteArray& iniText);
};
