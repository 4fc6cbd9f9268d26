#pragma once

#include "tests/data/DataTestBackend.h"

#include <QMap>
#include <QString>

// Stored calls for the scale runs: ROWS received calls over the last two years, in time order as a switchboard
// writes them, spread evenly over the logins op1..op50, most with FIM set.
namespace HistoryFill {

constexpr int Logins = 50;

// The fixture's state file (work, port, user, password); empty when it cannot be read.
QMap<QString, QString> readState(const QString& stateFile);
// The program's working credentials on the fixture's server, as database.ini and contatos.srv would hold them.
DataTestBackend::Database postgreSqlDatabase(const QString& stateFile);

// Fills LIGACOES_RECEBIDAS in one statement on the server's side; the PostgreSQL fixture's server also gets
// fresh statistics, as its autovacuum would give it after such a load. False with the error text.
bool fill(const DataTestBackend::Database& database, const QString& pgStateFile, qint64 rows, QString* error);

// The history select's plan for this login, as the backend explains it.
QStringList explainHistory(const DataTestBackend::Database& database, const QString& login, QString* error);

} // namespace HistoryFill
