#pragma once

#include "data/DatabaseSettings.h"
#include "data/HistoryTable.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// The statements of the three lists in the SQL of one backend. Every value reaches the server as a bound
// parameter; the history statements carry %1 for the table name, which only historyStatement() fills in.
struct SqlDialect
{
    QString contactsSelect;
    // The same select with its filter condition: DESCRICAO LIKE :FILTRO.
    QString contactsSelectFiltered;
    // Returns the new CONTATO as a one-row result of the insert itself.
    QString contactsInsert;
    QString contactsUpdate;
    QString contactsDelete;
    // At most 200 rows of :LOGIN, newest DATA_HORA first.
    QString historySelect;
    // The same for the empty login: rows stored with an empty LOGIN, and those older builds stored as NULL.
    QString historySelectEmptyLogin;
    // Returns the new LIGACAO as a one-row result of the insert itself.
    QString historyInsert;
    // FIM of the one row with the key :LIGACAO.
    QString historyWriteEnd;
    QString historyDelete;
    // The missed calls (LIGACOES_PERDIDAS), as the history: at most 200 rows of :LOGIN, newest first, and the
    // same for the empty login.
    QString missedSelect;
    QString missedSelectEmptyLogin;
    // Returns the new LIGACAO as a one-row result of the insert itself.
    QString missedInsert;
    QString missedDelete;
    // One row, 1 when the table named :TABELA is found as the other statements would find it, 0 when it is not.
    // Servers set up before missed calls were kept lack the table, and the program never creates one there.
    QString missedTableExists;
    // SQLite has no date-time type and QPSQL would shift a QDateTime to UTC: both get local time as text.
    bool dateTimeAsText = false;

    static const SqlDialect& of(DatabaseDriver driver);
    static QString tableName(HistoryTable table);
    static QString historyStatement(const QString& statement, HistoryTable table);
    static QString missedTableName();
    // The LIKE value for "DESCRICAO contains text"; '%' and '_' in the text act as wildcards.
    static QString containsPattern(const QString& text);

    QVariant dateTimeValue(const QDateTime& value) const;
    static QDateTime readDateTime(const QVariant& value);
};
