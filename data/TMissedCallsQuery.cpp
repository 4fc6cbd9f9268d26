/*
 * Reads, inserts and deletes missed calls through the connection's SQL dialect, and serves the
 * rows read to a grid as a table model. open fills the list for the login set beforehand; data and
 * headerData then answer from memory, without touching the database. tableExists and appendCall
 * work on the server alone and leave the list as it is, so a new row appears only after another
 * open, and locate can then make it current. Each database method connects first if needed and
 * reports a failure through its result and the error text.
 */
#include "data/TMissedCallsQuery.h"

#include "core/AnsiText.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"

#include <QSqlRecord>

namespace {

// An empty text is stored as one: a null QString would reach the server as NULL.
QString fitted(const QString& text, int length)
{
    const QString fit = AnsiText::fit(text, length);
    return fit.isEmpty() ? QStringLiteral("") : fit;
}

} // namespace

TMissedCallsQuery::TMissedCallsQuery(TDatabaseConnection& connection, QObject* parent) : TDataRows(connection, parent)
{
}

bool TMissedCallsQuery::open(QString* error)
{
    // Closed before anything can fail, so that a failed open does not leave the rows of an earlier
    // login on show.
    close();
    if (!ensureConnected(error))
        return false;
    const SqlDialect& sql = m_connection.dialect();
    // Rows are written and filtered with the same stored login as the history's.
    const QString stored = THistoryQuery::storedLogin(m_login);
    // An empty login has a statement of its own, which takes no LOGIN parameter.
    const std::shared_ptr<QSqlQuery> found = stored.isEmpty()
                                                 ? run(sql.missedSelectEmptyLogin, {}, error)
                                                 : run(sql.missedSelect, {{QStringLiteral("LOGIN"), stored}}, error);
    if (!found)
        return false;
    QSqlQuery& query = *found;

    QList<MissedCallRow> rows;
    const QSqlRecord record = query.record();
    // Columns are found by name, once before the loop, so the order in which the statement selects
    // them does not matter.
    const int ligacao = record.indexOf(QStringLiteral("LIGACAO"));
    const int dataHora = record.indexOf(QStringLiteral("DATA_HORA"));
    const int login = record.indexOf(QStringLiteral("LOGIN"));
    const int numero = record.indexOf(QStringLiteral("NUMERO"));
    const int endereco = record.indexOf(QStringLiteral("ENDERECO"));
    const int motivo = record.indexOf(QStringLiteral("MOTIVO"));
    // The limit is checked after next(), so with 201 rows in the result the last is fetched but
    // not added, and the list holds 200.
    while (query.next() && rows.size() < MaxRows) {
        MissedCallRow row;
        row.ligacao = query.value(ligacao).toLongLong();
        row.dataHora = SqlDialect::readDateTime(query.value(dataHora));
        row.login = AnsiText::fit(query.value(login).toString(), THistoryQuery::LoginLength);
        row.numero = AnsiText::fit(query.value(numero).toString(), NumeroLength);
        row.endereco = AnsiText::fit(query.value(endereco).toString(), EnderecoLength);
        row.motivo = AnsiText::fit(query.value(motivo).toString(), MotivoLength);
        rows.append(row);
    }
    query.finish();
    // The rows are collected aside and handed to the model in one step, after the result has been
    // released.
    setRows(std::move(rows));
    return true;
}

std::optional<bool> TMissedCallsQuery::tableExists(QString* error)
{
    if (!ensureConnected(error))
        return std::nullopt;
    const std::shared_ptr<QSqlQuery> query = run(m_connection.dialect().missedTableExists,
                                                 {{QStringLiteral("TABELA"), SqlDialect::missedTableName()}}, error);
    if (!query)
        return std::nullopt;
    // The first value is read as a count: 1 gives true, while 0 or an empty result gives false.
    // Only a question that could not be asked gives nullopt, so callers can tell a missing table
    // from a failed connection.
    const bool found = query->next() && query->value(0).toInt() > 0;
    query->finish();
    return found;
}

std::optional<qint64> TMissedCallsQuery::appendCall(const QString& login, const QDateTime& when, const QString& numero,
                                                    const QString& endereco, const QString& motivo, QString* error)
{
    if (!ensureConnected(error))
        return std::nullopt;
    const SqlDialect& sql = m_connection.dialect();
    // The login is stored in the same form open filters by; otherwise the row would not show up in
    // its own operator's list. The other texts are cut to their columns: a number of 35 characters
    // keeps 30.
    const std::shared_ptr<QSqlQuery> query = run(sql.missedInsert,
                                                 {{QStringLiteral("DATA_HORA"), sql.dateTimeValue(when)},
                                                  {QStringLiteral("LOGIN"), THistoryQuery::storedLogin(login)},
                                                  {QStringLiteral("NUMERO"), fitted(numero, NumeroLength)},
                                                  {QStringLiteral("ENDERECO"), fitted(endereco, EnderecoLength)},
                                                  {QStringLiteral("MOTIVO"), fitted(motivo, MotivoLength)}},
                                                 error);
    if (!query)
        return std::nullopt;
    // The insert statement answers with a row holding the new key, so it is read like a select.
    // Without that row there is no key to announce, and the call is reported as failed.
    if (!query->next()) {
        if (error)
            *error = QStringLiteral("O servidor não devolveu a chave da ligação inserida");
        query->finish();
        return std::nullopt;
    }
    const qint64 key = query->value(0).toLongLong();
    query->finish();
    return key;
}

bool TMissedCallsQuery::deleteCurrent(QString* error)
{
    const MissedCallRow* row = current();
    if (!row) {
        if (error)
            *error = QStringLiteral("Nenhuma ligação selecionada");
        return false;
    }
    const int index = currentRow();
    // The database row goes first and the list row only after it succeeded, so a failed delete
    // leaves the call on show.
    if (!runOnOneRow(m_connection.dialect().missedDelete, {{QStringLiteral("Old_LIGACAO"), row->ligacao}}, error))
        return false;
    removeListRow(index);
    return true;
}

bool TMissedCallsQuery::locate(qint64 ligacao)
{
    // A plain search is enough for at most 200 rows. When the key is not among them, the current
    // row stays as it was.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].ligacao == ligacao) {
            setCurrentRow(i);
            return true;
        }
    }
    return false;
}

int TMissedCallsQuery::columnCount(const QModelIndex& parent) const
{
    // A table has no rows below its cells, so a valid parent has no columns; the top level has 4.
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TMissedCallsQuery::data(const QModelIndex& index, int role) const
{
    // Roles other than the display text, and rows outside the list, give an empty value. The key
    // and the login are held in the row but have no column.
    const MissedCallRow* row = role == Qt::DisplayRole && index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    switch (index.column()) {
    case DataHoraColumn:
        return THistoryQuery::dateTimeText(row->dataHora);
    case NumeroColumn:
        return row->numero;
    case EnderecoColumn:
        return row->endereco;
    case MotivoColumn:
        return row->motivo;
    default:
        return {};
    }
}

QVariant TMissedCallsQuery::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return TDataRows::headerData(section, orientation, role);
    switch (section) {
    case DataHoraColumn:
        return QStringLiteral("DATA_HORA");
    case NumeroColumn:
        return QStringLiteral("NUMERO");
    case EnderecoColumn:
        return QStringLiteral("ENDERECO");
    case MotivoColumn:
        return QStringLiteral("MOTIVO");
    default:
        return {};
    }
}
