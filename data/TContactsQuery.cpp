/*
 * Reads the contacts from the database into rows held in memory and writes single inserts, changes
 * and deletions back. The statement texts come from the connection's dialect, and the values are
 * bound by name. Each edit goes to the server first and touches the rows in memory only once it
 * has succeeded, so a failed one leaves the shown list as it was. After an edit the list is
 * patched in place rather than read again; order and filter are applied by the server, at the next
 * open.
 */
#include "data/TContactsQuery.h"

#include "core/AnsiText.h"
#include "data/TDatabaseConnection.h"

#include <QSqlRecord>

TContactsQuery::TContactsQuery(TDatabaseConnection& connection, QObject* parent) : TDataRows(connection, parent) {}

bool TContactsQuery::open(QString* error)
{
    // Closed before anything can fail, so a failed open leaves no rows of an earlier filter or
    // server on show.
    close();
    if (!ensureConnected(error))
        return false;
    const SqlDialect& sql = m_connection.dialect();
    const std::shared_ptr<QSqlQuery> found =
        m_filter.isEmpty() ? run(sql.contactsSelect, {}, error)
                           : run(sql.contactsSelectFiltered,
                                 {{QStringLiteral("FILTRO"), SqlDialect::containsPattern(m_filter)}}, error);
    if (!found)
        return false;
    QSqlQuery& query = *found;

    QList<ContactRow> rows;
    // Column positions are looked up by name once, before the loop, so the order of columns in the
    // select doesn't matter.
    const QSqlRecord record = query.record();
    const int contato = record.indexOf(QStringLiteral("CONTATO"));
    const int descricao = record.indexOf(QStringLiteral("DESCRICAO"));
    const int numero = record.indexOf(QStringLiteral("NUMERO"));
    while (query.next()) {
        ContactRow row;
        row.contato = query.value(contato).toLongLong();
        row.descricao = AnsiText::fit(query.value(descricao).toString(), DescricaoLength);
        row.numero = AnsiText::fit(query.value(numero).toString(), NumeroLength);
        rows.append(row);
    }
    query.finish();
    setRows(std::move(rows));
    return true;
}

bool TContactsQuery::setFilterText(const QString& text, QString* error)
{
    // Key releases that leave the text unchanged, such as arrow keys, end here without a query.
    if (text == m_filter)
        return true;
    // Must be read before close(), which resets it.
    const bool wasOpen = isOpen();
    const QString previous = m_filter;
    close();
    // Set before open(), which picks its statement and pattern from m_filter.
    m_filter = text;
    if (wasOpen && !open(error)) {
        m_filter = previous;
        close();
        return false;
    }
    return true;
}

std::optional<qint64> TContactsQuery::appendContact(const QString& descricao, const QString& numero, QString* error)
{
    if (!ensureConnected(error))
        return std::nullopt;
    ContactRow row;
    // The fitted texts are both sent and shown, so the list matches what was written.
    row.descricao = AnsiText::fit(descricao, DescricaoLength);
    row.numero = AnsiText::fit(numero, NumeroLength);
    const std::shared_ptr<QSqlQuery> query =
        run(m_connection.dialect().contactsInsert,
            {{QStringLiteral("DESCRICAO"), row.descricao}, {QStringLiteral("NUMERO"), row.numero}}, error);
    if (!query)
        return std::nullopt;
    if (!query->next()) {
        if (error)
            *error = QStringLiteral("O servidor não devolveu a chave do contato inserido");
        query->finish();
        return std::nullopt;
    }
    row.contato = query->value(0).toLongLong();
    query->finish();
    if (isOpen()) {
        // With 3 rows, at is 3: the new row goes last, even if it sorts earlier or doesn't match
        // the filter.
        const int at = static_cast<int>(m_rows.size());
        beginInsertRows({}, at, at);
        m_rows.append(row);
        endInsertRows();
        setCurrentRow(at);
    }
    return row.contato;
}

bool TContactsQuery::updateContact(qint64 contato, const QString& descricao, const QString& numero, QString* error)
{
    const QString fittedDescricao = AnsiText::fit(descricao, DescricaoLength);
    const QString fittedNumero = AnsiText::fit(numero, NumeroLength);
    if (!runOnOneRow(m_connection.dialect().contactsUpdate,
                     {{QStringLiteral("DESCRICAO"), fittedDescricao},
                      {QStringLiteral("NUMERO"), fittedNumero},
                      {QStringLiteral("Old_CONTATO"), contato}},
                     error))
        return false;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].contato == contato) {
            m_rows[i].descricao = fittedDescricao;
            m_rows[i].numero = fittedNumero;
            // Covers both columns, 0 and 1; the row keeps its place even when its new DESCRICAO
            // sorts elsewhere.
            emit dataChanged(index(i, 0), index(i, 1));
        }
    }
    return true;
}

bool TContactsQuery::deleteCurrent(QString* error)
{
    const ContactRow* row = current();
    if (!row) {
        if (error)
            *error = QStringLiteral("Nenhum contato selecionado");
        return false;
    }
    // Taken before the statement runs, so the row removed below is the one whose key was sent.
    const int index = currentRow();
    if (!runOnOneRow(m_connection.dialect().contactsDelete, {{QStringLiteral("Old_CONTATO"), row->contato}}, error))
        return false;
    removeListRow(index);
    return true;
}

QVariant TContactsQuery::data(const QModelIndex& index, int role) const
{
    // Roles other than display, and rows outside the list, give an empty value.
    const ContactRow* row = role == Qt::DisplayRole && index.isValid() ? rowAt(index.row()) : nullptr;
    if (!row)
        return {};
    return index.column() == 0 ? row->descricao : row->numero;
}
