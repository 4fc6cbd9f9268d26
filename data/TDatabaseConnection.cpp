#include "data/TDatabaseConnection.h"

#include "data/DatabaseWait.h"
#include "data/StatementWatchdog.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

const QString TDatabaseConnection::DatabaseName = QStringLiteral("CONTATOS");

namespace {

QString qtDriverName(DatabaseDriver driver)
{
    switch (driver) {
    case DatabaseDriver::SqlServer:
        return QStringLiteral("QODBC");
    case DatabaseDriver::PostgreSql:
        return QStringLiteral("QPSQL");
    case DatabaseDriver::Sqlite:
        return QStringLiteral("QSQLITE");
    case DatabaseDriver::Unknown:
        break;
    }
    return {};
}

QString braced(const QString& value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

TDatabaseConnection::TDatabaseConnection(const DatabaseSettings& settings, QObject* parent)
    : QObject(parent), m_settings(settings)
{
    // A connection name of our own per instance: two windows (two workstations in a test) never share one.
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("UniConnection1-%1").arg(++counter);
    const QString driver = qtDriverName(m_settings.driver);
    if (!driver.isEmpty() && QSqlDatabase::isDriverAvailable(driver))
        QSqlDatabase::addDatabase(driver, m_name);
}

TDatabaseConnection::~TDatabaseConnection()
{
    m_queries.clear();
    if (QSqlDatabase::contains(m_name)) {
        {
            QSqlDatabase db = database();
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool TDatabaseConnection::isConnected() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

void TDatabaseConnection::disconnect()
{
    m_queries.clear();
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase db = database();
        db.close();
    }
    emit disconnected();
}

bool TDatabaseConnection::connectTo(const QString& server, const QString& password, QString* error)
{
    disconnect();
    m_server = server;
    m_password = password;
    return open(error);
}

bool TDatabaseConnection::ensureConnected(QString* error)
{
    if (isConnected())
        return true;
    disconnect();
    return open(error);
}

void TDatabaseConnection::checkAlive()
{
    if (!isConnected())
        return;
    const DatabaseWait::Scope waiting;
    QSqlQuery probe(database());
    const StatementWatchdog watchdog(probe);
    if (!probe.exec(QStringLiteral("SELECT 1")))
        disconnect();
}

bool TDatabaseConnection::open(QString* error)
{
    if (m_settings.driver == DatabaseDriver::Unknown) {
        setError(
            error,
            QStringLiteral("Driver de banco de dados desconhecido em database.ini: %1").arg(m_settings.driverName));
        return false;
    }
    if (!QSqlDatabase::contains(m_name)) {
        setError(error, QStringLiteral("O driver %1 do Qt não está instalado").arg(qtDriverName(m_settings.driver)));
        return false;
    }
    if (m_server.isEmpty()) {
        setError(error, QStringLiteral("Nenhum servidor de banco de dados foi informado"));
        return false;
    }

    const DatabaseWait::Scope waiting;
    QSqlDatabase db = database();
    switch (m_settings.driver) {
    case DatabaseDriver::Sqlite: {
        // The server box names the database file. Opening a missing file would create an empty database,
        // so a missing file is a failed connect.
        if (!QFileInfo(m_server).isFile()) {
            setError(error, QStringLiteral("O banco de dados não existe: %1").arg(m_server));
            return false;
        }
        db.setDatabaseName(m_server);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(ConnectTimeoutSeconds * 1000));
        break;
    }
    case DatabaseDriver::PostgreSql: {
        QString host;
        int port = -1;
        if (!splitHostPort(m_server, &host, &port)) {
            setError(error, QStringLiteral("Porta inválida no nome do servidor: %1").arg(m_server));
            return false;
        }
        db.setHostName(host);
        db.setPort(port);
        db.setDatabaseName(DatabaseName);
        db.setUserName(m_settings.userName);
        // An empty password leaves libpq to its own sources (a password file, a certificate).
        db.setPassword(m_password);
        // The server ends a statement that runs longer than a phone can wait, and a server that went away mid-
        // statement (host down, network cut) is given up on within about the same time instead of TCP's minutes.
        db.setConnectOptions(QStringLiteral("connect_timeout=%1;application_name=VONTEL;options=-cstatement_timeout=%2;"
                                            "keepalives=1;keepalives_idle=5;keepalives_interval=2;keepalives_count=2;"
                                            "tcp_user_timeout=%2")
                                 .arg(ConnectTimeoutSeconds)
                                 .arg(StatementTimeoutSeconds * 1000));
        break;
    }
    case DatabaseDriver::SqlServer:
        db.setDatabaseName(odbcConnectionString(m_settings.odbcDriver, m_server, m_settings.userName, m_password));
        db.setConnectOptions(
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(ConnectTimeoutSeconds));
        break;
    case DatabaseDriver::Unknown:
        break;
    }

    if (!db.open()) {
        setError(error, db.lastError().text());
        return false;
    }
    if (m_settings.driver == DatabaseDriver::Sqlite) {
        // Opening does not read the file; this fails for a file that is not a database.
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"))) {
            setError(error, check.lastError().text());
            check.finish();
            db.close();
            return false;
        }
    }
    return true;
}

std::shared_ptr<QSqlQuery> TDatabaseConnection::query(const QString& statement, bool* prepared)
{
    if (const auto kept = m_queries.constFind(statement); kept != m_queries.constEnd()) {
        *prepared = true;
        // Leaves the previous result; the statement stays prepared.
        (*kept)->finish();
        return *kept;
    }
    *prepared = false;
    auto made = std::make_shared<QSqlQuery>(database());
    made->setForwardOnly(true);
    // SQLite and ODBC prepare on the client or in one exchange: they keep their per-use statements.
    if (m_settings.driver == DatabaseDriver::PostgreSql)
        m_queries.insert(statement, made);
    return made;
}

bool TDatabaseConnection::splitHostPort(const QString& server, QString* host, int* port)
{
    *host = server.trimmed();
    *port = -1;
    qsizetype separator = server.lastIndexOf(QLatin1Char(','));
    // One ':' only: an IPv6 address without a port keeps its colons.
    if (separator < 0 && server.count(QLatin1Char(':')) == 1)
        separator = server.indexOf(QLatin1Char(':'));
    if (separator < 0)
        return true;
    bool ok = false;
    const int value = server.mid(separator + 1).trimmed().toInt(&ok);
    if (!ok || value <= 0 || value > 65535)
        return false;
    *host = server.left(separator).trimmed();
    *port = value;
    return true;
}

QString TDatabaseConnection::odbcConnectionString(const QString& odbcDriver, const QString& server,
                                                  const QString& userName, const QString& password)
{
    QString text =
        QStringLiteral("DRIVER=%1;SERVER=%2;DATABASE=%3;").arg(braced(odbcDriver), braced(server), DatabaseName);
    if (!userName.isEmpty())
        text += QStringLiteral("UID=%1;PWD=%2;").arg(braced(userName), braced(password));
    return text;
}
