#pragma once

#include <QAbstractTableModel>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <utility>

class TDatabaseConnection;

// What the lists share: rows loaded from one select into memory, open or closed, a current row that the
// grid's selection moves, and statements run with bound values only. A list closes when its connection goes
// down; a closed list has no rows and no current row.
class TDataList : public QAbstractTableModel
{
    Q_OBJECT

public:
    using Bindings = std::initializer_list<std::pair<QString, QVariant>>;

    explicit TDataList(TDatabaseConnection& connection, QObject* parent = nullptr);

    bool isOpen() const { return m_open; }
    void close();
    // -1 when there is none.
    int currentRow() const { return m_current; }
    void setCurrentRow(int row);

    int columnCount(const QModelIndex& parent = {}) const override;

signals:
    void currentRowChanged(int row);

protected:
    // Connects first when the connection is down, with the values it holds.
    bool ensureConnected(QString* error);
    // Prepares (or takes the connection's prepared statement), binds every value by name and runs; on failure
    // null, the error text and a check of the link. Callers finish() the query once its rows are read.
    std::shared_ptr<QSqlQuery> run(const QString& statement, Bindings values, QString* error);
    // Runs a statement that must touch exactly one row.
    bool runOnOneRow(const QString& statement, Bindings values, QString* error);
    // Called after the rows were loaded between beginResetModel and endResetModel: the current row becomes
    // the first, or none.
    void setOpened();
    // After a delete: the row below takes the current place, or the one above at the end.
    void removeListRow(int row);
    virtual void clearRows() = 0;
    virtual void eraseRow(int row) = 0;
    virtual int listRowCount() const = 0;

    TDatabaseConnection& m_connection;

private:
    bool m_open = false;
    int m_current = -1;
};
