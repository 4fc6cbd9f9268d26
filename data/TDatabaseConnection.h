#pragma once

#include "data/DatabaseSettings.h"
#include "data/SqlDialect.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <memory>

// The one database connection of the window (UniConnection1). It remembers the server, user name and password
// of its last attempt so that a later connect can reuse them, and closes every list when it goes down.
class TDatabaseConnection final : public QObject
{
    Q_OBJECT

public:
    static constexpr int ConnectTimeoutSeconds = 5;
    // PostgreSQL ends a statement that runs longer (a lock held elsewhere, an overloaded server).
    static constexpr int StatementTimeoutSeconds = 10;
    static const QString DatabaseName;

    explicit TDatabaseConnection(const DatabaseSettings& settings, QObject* parent = nullptr);
    ~TDatabaseConnection() override;

    const DatabaseSettings& settings() const { return m_settings; }
    const SqlDialect& dialect() const { return SqlDialect::of(m_settings.driver); }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }
    QString server() const { return m_server; }

    // Disconnects, takes these values and connects with them (the database user name from the settings).
    bool connectTo(const QString& server, const QString& password, QString* error);
    // Connects with the values of the last attempt; true at once when already up.
    bool ensureConnected(QString* error);
    void disconnect();
    void clearServer() { m_server.clear(); }
    bool isConnected() const;
    // After a failed statement: a link the server has dropped counts as down from now on, so the next
    // ensureConnected() connects again instead of failing forever.
    void checkAlive();

    // The query that runs this statement here, forward-only. On PostgreSQL it stays prepared for the life of the
    // session: Qt's driver otherwise prepares, executes and deallocates on every use, three round trips where one
    // will do, and a server of many workstations spends most of its time on them. *prepared says it already is.
    std::shared_ptr<QSqlQuery> query(const QString& statement, bool* prepared);
    // After a failed statement: its next use prepares afresh.
    void forgetQuery(const QString& statement) { m_queries.remove(statement); }

    // "host", "host:port" or "host,port"; false when a port is given but is not a number.
    static bool splitHostPort(const QString& server, QString* host, int* port);
    // The ODBC connection string for SQL Server; every value is braced so that ';' or '}' cannot add keys.
    static QString odbcConnectionString(const QString& odbcDriver, const QString& server, const QString& userName,
                                        const QString& password);

signals:
    // Every list closes on this.
    void disconnected();

private:
    bool open(QString* error);

    DatabaseSettings m_settings;
    QString m_name;
    QString m_server;
    QString m_password;
    // Let go before the connection closes, so that none outlives its session.
    QHash<QString, std::shared_ptr<QSqlQuery>> m_queries;
};
