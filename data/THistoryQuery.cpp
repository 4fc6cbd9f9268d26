/*
 * Reads, adds, completes and deletes calls in the history table chosen at construction, and
 * presents the loaded ones as a table model. open() fills the in-memory list for the current
 * login, and deleteCurrent() and locate() work from that list. appendCall() writes to the server
 * alone; the key it returns is what writeEnd() and locate() take to find the same call later.
 */
#include "data/THistoryQuery.h"

#include "core/AnsiText.h"
#include "data/TDatabaseConnection.h"

#include <QSqlRecord>

namespace {

// The regional long time without its time-zone part, as the workstation's clock shows it.
QString longTimeFormat(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // Only an unquoted t is the zone: "HH:mm:ss t" becomes "HH:mm:ss" once trimmed, while "h
        // 'past' t" keeps the t inside its quotes.
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out.append(c);
    }
    return out.trimmed();
}

// An empty text is stored as one: a null QString would reach the server as NULL.
QString nonNull(const QString& text)
{
    return text.isEmpty() ? QStringLiteral("") : text;
}

} // namespace

THistoryQuery::THistoryQuery(TDatabaseConnection& connection, HistoryTable table, QObject* parent)
    : TDataRows(connection, parent), m_table(table)
{
}

QString THistoryQuery::storedLogin(const QString& login)
{
    // A null text would be bound as NULL, which no "LOGIN = :LOGIN" ever finds.
    return nonNull(AnsiText::fit(login, LoginLength));
}

bool THistoryQuery::open(QString* error)
{
    // Closing first means that a failed open leaves an empty, closed list and not the previous
    // login's calls.
    close();
    if (!ensureConnected(error))
        return false;
    const SqlDialect& sql = m_connection.dialect();
    const QString stored = storedLogin(m_login);
    const std::shared_ptr<QSqlQuery> found =
        stored.isEmpty()
            ? run(SqlDialect::historyStatement(sql.historySelectEmptyLogin, m_table), {}, error)
            : run(SqlDialect::historyStatement(sql.historySelect, m_table), {{QStringLiteral("LOGIN"), stored}}, error);
    if (!found)
        return false;
    QSqlQuery& query = *found;

    QList<HistoryRow> rows;
    // Column positions are looked up by name once, before the loop, so the order of columns in the
    // select does not matter.
    const QSqlRecord record = query.record();
    const int ligacao = record.indexOf(QStringLiteral("LIGACAO"));
    const int dataHora = record.indexOf(QStringLiteral("DATA_HORA"));
    const int login = record.indexOf(QStringLiteral("LOGIN"));
    const int numero = record.indexOf(QStringLiteral("NUMERO"));
    const int fim = record.indexOf(QStringLiteral("FIM"));
    while (query.next() && rows.size() < MaxRows) {
        HistoryRow row;
        row.ligacao = query.value(ligacao).toLongLong();
        row.dataHora = SqlDialect::readDateTime(query.value(dataHora));
        row.login = AnsiText::fit(query.value(login).toString(), LoginLength);
        row.numero = AnsiText::fit(query.value(numero).toString(), NumeroLength);
        row.fim = SqlDialect::readDateTime(query.value(fim));
        rows.append(row);
    }
    // The result is released before setRows() emits its signals, so a receiver that runs a
    // statement does not meet this one still active.
    query.finish();
    setRows(std::move(rows));
    return true;
}

std::optional<qint64> THistoryQuery::appendCall(const QString& login, const QDateTime& when, const QString& numero,
                                                QString* error)
{
    if (!ensureConnected(error))
        return std::nullopt;
    const SqlDialect& sql = m_connection.dialect();
    const std::shared_ptr<QSqlQuery> query =
        run(SqlDialect::historyStatement(sql.historyInsert, m_table),
            {{QStringLiteral("DATA_HORA"), sql.dateTimeValue(when)},
             {QStringLiteral("LOGIN"), storedLogin(login)},
             {QStringLiteral("NUMERO"), nonNull(AnsiText::fit(numero, NumeroLength))},
             {QStringLiteral("FIM"), sql.dateTimeValue(QDateTime())}},
            error);
    if (!query)
        return std::nullopt;
    // The insert hands back its key as a result row. Reading it from there, not with a second
    // select, keeps calls inserted by other workstations from being mistaken for this one.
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

bool THistoryQuery::writeEnd(qint64 ligacao, const QDateTime& when, QString* error)
{
    const SqlDialect& sql = m_connection.dialect();
    if (!runOnOneRow(SqlDialect::historyStatement(sql.historyWriteEnd, m_table),
                     {{QStringLiteral("FIM"), sql.dateTimeValue(when)}, {QStringLiteral("LIGACAO"), ligacao}}, error))
        return false;
    // The copy in memory changes only after the server has accepted the update. No dataChanged is
    // needed, since data() shows neither column from FIM, and a call that is not loaded is simply
    // not found here.
    for (HistoryRow& row : m_rows) {
        if (row.ligacao == ligacao)
            row.fim = when;
    }
    return true;
}

bool THistoryQuery::deleteCurrent(QString* error)
{
    const HistoryRow* row = current();
    if (!row) {
        if (error)
            *error = QStringLiteral("Nenhuma ligação selecionada");
        return false;
    }
    // Index and key are both taken before the statement runs: a reconnect inside runOnOneRow()
    // closes this list and destroys the row pointed to. removeListRow() then ignores the index, as
    // it is out of range for an empty list.
    const int index = currentRow();
    if (!runOnOneRow(SqlDialect::historyStatement(m_connection.dialect().historyDelete, m_table),
                     {{QStringLiteral("Old_LIGACAO"), row->ligacao}}, error))
        return false;
    removeListRow(index);
    return true;
}

bool THistoryQuery::locate(qint64 ligacao)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].ligacao == ligacao) {
            setCurrentRow(i);
            return true;
        }
    }
    // An unknown key leaves the current row where it was.
    return false;
}

QString THistoryQuery::dateTimeText(const QDateTime& value, const QLocale& locale)
{
    if (!value.isValid())
        return {};
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), longTimeFormat(locale));
    return text;
}

QVariant THistoryQuery::data(const QModelIndex& index, int role) const
{
    // Other roles, an invalid index and a row out of range all end as a null row, so the single
    // check below answers them with an empty value.
    const HistoryRow* row = role == Qt::DisplayRole && index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    return index.column() == 0 ? QVariant(dateTimeText(row->dataHora)) : QVariant(row->numero);
}
