#pragma once

#include "data/DatabaseSettings.h"
#include "data/SqlDialect.h"

#include <QDateTime>
#include <QVariant>

#include <QList>
#include <QSqlDatabase>
#include <QString>

// The backend a data test runs on, chosen by VONTEL_TEST_BACKEND (sqlite, the default, or postgresql). CTest
// registers every data test once per backend; the PostgreSQL run finds the fixture's server through the state
// file named by VONTEL_TEST_PG_STATE.
namespace DataTestBackend {

bool isPostgreSql();
QString name();

struct Database
{
    // Working credentials for this database.
    DatabaseSettings settings;
    // What the server box holds: the SQLite file, or 127.0.0.1:PORT.
    QString server;
};

// A database with the schema and no rows: a new SQLite file in the folder, or the fixture's PostgreSQL database
// with its three tables emptied.
Database prepare(const QString& folder);
// database.ini text for these settings.
QByteArray iniText(const DatabaseSettings& settings);
// A direct connection of the test's own, for checks and set-up behind the program's back.
QSqlDatabase openDirect(const Database& database, const QString& connectionName);
void closeDirect(const QString& connectionName);

// Makes the program's next statement on CONTATOS fail: SQLite renames the table away, PostgreSQL ends the
// program's server sessions (application_name VONTEL). mendContacts() undoes what can be undone.
void breakContacts(const Database& database);
void mendContacts(const Database& database);

struct Contact
{
    QString descricao;
    QString numero;
};
// Rows of CONTATOS in key order as "DESCRICAO|NUMERO", straight from the database.
QStringList storedContacts(const Database& database);
void insertContacts(const Database& database, const QList<Contact>& contacts);

struct StoredCall
{
    qint64 ligacao = 0;
    QVariant dataHora; // as the backend gives it, to put a row back as it was
    QString login;
    QString numero;
    QDateTime fim;
};
// Every row of a history table in key order, straight from the database.
QList<StoredCall> storedCalls(const Database& database, HistoryTable table);

struct StoredMissedCall
{
    qint64 ligacao = 0;
    QDateTime dataHora;
    QString login;
    QString numero;
    QString endereco;
    QString motivo;
};
// Every row of LIGACOES_PERDIDAS in key order, straight from the database.
QList<StoredMissedCall> storedMissedCalls(const Database& database);

// The database becomes one set up before missed calls were kept: SQLite drops LIGACOES_PERDIDAS from the test's
// own file, PostgreSQL renames it away as the fixture's administrator. restoreMissedCallsTable() puts PostgreSQL's
// back (the next prepare() makes a new SQLite file anyway).
void removeMissedCallsTable(const Database& database);
void restoreMissedCallsTable(const Database& database);

// A value of the PostgreSQL fixture's state file (work, port).
QString fixtureValue(const QByteArray& key);
// Stops or starts the fixture's server as its owner, the way the fixture script does; false when that failed.
bool serverControl(bool start);

} // namespace DataTestBackend
