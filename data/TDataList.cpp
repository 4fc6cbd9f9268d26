/*
 * Runs the lists' statements over the shared connection and keeps the open flag and current row in
 * step with the rows a subclass stores. run() obtains a query from the connection, prepares it if
 * needed, binds and executes; runOnOneRow() wraps it for changes to a single record. run() does
 * not connect by itself, so ensureConnected() has to come first. Loading ends in setOpened(), a
 * deletion in removeListRow(), and a lost connection in close().
 */
#include "data/TDataList.h"

#include "data/DatabaseWait.h"
#include "data/StatementWatchdog.h"
#include "data/TDatabaseConnection.h"

#include <QSqlError>

TDataList::TDataList(TDatabaseConnection& connection, QObject* parent)
    : QAbstractTableModel(parent), m_connection(connection)
{
    connect(&m_connection, &TDatabaseConnection::disconnected, this, &TDataList::close);
}

int TDataList::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

void TDataList::close()
{
    // The disconnected signal also arrives when the list is already closed, for instance before
    // each reconnect; returning here spares the views a needless reset.
    if (!m_open && listRowCount() == 0)
        return;
    beginResetModel();
    clearRows();
    m_open = false;
    endResetModel();
    setCurrentRow(-1);
}

void TDataList::setCurrentRow(int row)
{
    if (row < -1 || row >= listRowCount())
        row = -1;
    if (row == m_current)
        return;
    m_current = row;
    emit currentRowChanged(row);
}

bool TDataList::ensureConnected(QString* error)
{
    return m_connection.ensureConnected(error);
}

namespace {

// A kept statement the server no longer holds as it was: a table's columns changed under it ("cached plan must not
// change result type", 0A000), or it is gone (26000).
bool staleStatement(const QSqlError& error)
{
    const QString state = error.nativeErrorCode();
    return state == QLatin1String("0A000") || state == QLatin1String("26000");
}

} // namespace

std::shared_ptr<QSqlQuery> TDataList::run(const QString& statement, Bindings values, QString* error)
{
    const DatabaseWait::Scope waiting;
    for (int attempt = 0;; ++attempt) {
        bool prepared = false;
        std::shared_ptr<QSqlQuery> query = m_connection.query(statement, &prepared);
        bool ok = false;
        {
            const StatementWatchdog watchdog(*query);
            ok = prepared || query->prepare(statement);
            if (ok) {
                for (const auto& [name, value] : values)
                    query->bindValue(QLatin1Char(':') + name, value);
                ok = query->exec();
            }
        }
        if (ok)
            return query;
        // The error is read before the query is let go. Dropping both this reference and the
        // connection's makes a second pass start from an unprepared query.
        const QSqlError failure = query->lastError();
        query.reset();
        m_connection.forgetQuery(statement);
        // A failed statement ran nothing: prepared afresh, it is tried once more.
        if (prepared && attempt == 0 && staleStatement(failure))
            continue;
        if (error)
            *error = failure.text();
        // This may disconnect, and that closes this list: after a failed run, its rows may be
        // gone.
        m_connection.checkAlive();
        return nullptr;
    }
}

bool TDataList::runOnOneRow(const QString& statement, Bindings values, QString* error)
{
    if (!ensureConnected(error))
        return false;
    const std::shared_ptr<QSqlQuery> query = run(statement, values, error);
    if (!query)
        return false;
    const int affected = query->numRowsAffected();
    query->finish();
    if (affected != 1) {
        if (error)
            *error = QStringLiteral("O registro não foi encontrado no servidor (%1 linhas afetadas)").arg(affected);
        return false;
    }
    return true;
}

void TDataList::setOpened()
{
    m_open = true;
    m_current = listRowCount() > 0 ? 0 : -1;
    emit currentRowChanged(m_current);
}

void TDataList::removeListRow(int row)
{
    if (row < 0 || row >= listRowCount())
        return;
    beginRemoveRows({}, row, row);
    eraseRow(row);
    endRemoveRows();
    // Deleting row 1 of 3 makes row 1 current again with other contents; clearing the old number
    // first lets setCurrentRow() still announce it.
    m_current = -1;
    setCurrentRow(row < listRowCount() ? row : listRowCount() - 1);
}
