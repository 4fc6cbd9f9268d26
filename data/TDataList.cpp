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

bool TDataList::run(QSqlQuery& query, const QString& statement, Bindings values, QString* error)
{
    const DatabaseWait::Scope waiting;
    const StatementWatchdog watchdog(query);
    query.setForwardOnly(true);
    bool ok = query.prepare(statement);
    if (ok) {
        for (const auto& [name, value] : values)
            query.bindValue(QLatin1Char(':') + name, value);
        ok = query.exec();
    }
    if (!ok) {
        if (error)
            *error = query.lastError().text();
        query.finish();
        m_connection.checkAlive();
    }
    return ok;
}

bool TDataList::runOnOneRow(const QString& statement, Bindings values, QString* error)
{
    if (!ensureConnected(error))
        return false;
    QSqlQuery query(m_connection.database());
    if (!run(query, statement, values, error))
        return false;
    const int affected = query.numRowsAffected();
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
    m_current = -1;
    setCurrentRow(row < listRowCount() ? row : listRowCount() - 1);
}
