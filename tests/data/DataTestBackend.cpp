/*
 * Gives the data tests an empty database on SQLite or PostgreSQL, picked by an environment
 * variable, and a way to fill, read and damage it without going through the program's own
 * connection. prepare() comes first and returns the settings and server that most other helpers
 * take. Those helpers open a named connection with openDirect(), work inside a block, and call
 * closeDirect() once the block has released its handles. Failed statements and connections are
 * thrown as exceptions, while fixtureValue() and serverControl() report trouble through an empty
 * string or false.
 */
#include "tests/data/DataTestBackend.h"

#include "data/TDatabaseConnection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <stdexcept>

#include <unistd.h>

namespace {

QString environment(const char* name)
{
    return QProcessEnvironment::systemEnvironment().value(QLatin1String(name));
}

// Throws instead of returning, so a helper that hits an error stops there and the code after the
// call can rely on success.
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

void execOrFail(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery query(db);
    // Both values go into one arg() call, so a percent sign inside the statement is not taken for
    // a placeholder.
    if (!query.exec(statement))
        fail(QStringLiteral("%1: %2").arg(statement, query.lastError().text()));
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read %1").arg(path));
    return QString::fromUtf8(file.readAll());
}

// The schema script's statements: comment lines dropped, split at the ';' that ends a line.
QStringList scriptStatements(const QString& path)
{
    // Comment lines go before the split, so a semicolon at the end of a comment cannot cut a
    // statement in two.
    QStringList lines;
    for (const QString& line : readText(path).split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QLatin1String("--")))
            lines.append(line);
    }
    QStringList statements;
    // Only a semicolon followed by a line end separates statements; one in the middle of a line
    // stays. "A;\nB;" gives "A" and "B;", and the next step removes the last semicolon, which had
    // no line break after it.
    for (const QString& part : lines.join(QLatin1Char('\n')).split(QRegularExpression(QStringLiteral(";\\s*\\n")))) {
        const QString statement = part.trimmed().remove(QRegularExpression(QStringLiteral(";$")));
        if (!statement.isEmpty())
            statements.append(statement);
    }
    return statements;
}

} // namespace

namespace DataTestBackend {

bool isPostgreSql()
{
    // Case does not matter, and an unset variable or any other value selects SQLite.
    return environment("VONTEL_TEST_BACKEND").compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0;
}

QString name()
{
    return isPostgreSql() ? QStringLiteral("postgresql") : QStringLiteral("sqlite");
}

// Leaves no rows from an earlier test: SQLite gets a new file built from the schema script, while
// PostgreSQL keeps its existing tables and has their rows deleted.
Database prepare(const QString& folder)
{
    Database database;
    if (!isPostgreSql()) {
        database.settings.driver = DatabaseDriver::Sqlite;
        database.settings.driverName = QStringLiteral("sqlite");
        database.server = folder + QStringLiteral("/contatos.db");
        // The schema statements need an empty database; tables left in an old file would collide
        // with them.
        QFile::remove(database.server);
        const QString name = QStringLiteral("schema-") + folder;
        {
            // The handle lives in its own block because Qt wants every copy of a connection gone
            // before removeDatabase(); otherwise it warns that the connection is still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(database.server);
            if (!db.open())
                fail(db.lastError().text());
            for (const QString& statement : scriptStatements(QStringLiteral(VONTEL_SCHEMA_DIR "/sqlite.sql")))
                execOrFail(db, statement);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return database;
    }

    const QString statePath = environment("VONTEL_TEST_PG_STATE");
    QString port, user, password;
    // The state file holds key=value lines. The offsets are the prefix lengths, 5 for "port=" and
    // "user=" and 9 for "password=", so a password that contains an equals sign is kept whole.
    for (const QString& line : readText(statePath).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("port=")))
            port = line.mid(5);
        else if (line.startsWith(QLatin1String("user=")))
            user = line.mid(5);
        else if (line.startsWith(QLatin1String("password=")))
            password = line.mid(9);
    }
    // Only the port is required here; a missing user or password stays empty and shows up when the
    // connection is opened.
    if (port.isEmpty())
        fail(QStringLiteral("no PostgreSQL fixture state in %1").arg(statePath));
    database.settings.driver = DatabaseDriver::PostgreSql;
    database.settings.driverName = QStringLiteral("postgresql");
    database.settings.userName = user;
    database.settings.password = password;
    database.server = QStringLiteral("127.0.0.1:") + port;

    const QString name = QStringLiteral("clean-") + folder;
    {
        QSqlDatabase db = openDirect(database, name);
        // DELETE empties the tables but does not reset sequences, so tests should not count on ids
        // starting at 1.
        for (const char* table : {"CONTATOS", "LIGACOES_RECEBIDAS", "LIGACOES_REALIZADAS", "LIGACOES_PERDIDAS"})
            execOrFail(db, QStringLiteral("DELETE FROM ") + QLatin1String(table));
        db.close();
    }
    closeDirect(name);
    return database;
}

QByteArray iniText(const DatabaseSettings& settings)
{
    // All four values are filled in by a single arg() call, so a password containing something
    // like %1 is written as it is.
    return QStringLiteral("[Database]\nDriver=%1\nDatabaseUserName=%2\nDatabasePassword=%3\n"
                          "FallbackDatabasePassword=%4\n")
        .arg(settings.driverName, settings.userName, settings.password, settings.fallbackPassword)
        .toUtf8();
}

// The caller owns the named connection and must pass the same name to closeDirect() after its own
// handle and queries are gone. Reusing a name that is still open would replace that connection.
QSqlDatabase openDirect(const Database& database, const QString& connectionName)
{
    QSqlDatabase db;
    if (database.settings.driver == DatabaseDriver::Sqlite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(database.server);
        // Waits up to 5000 ms for a lock held by another connection, such as the program's, before
        // the statement fails as busy.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        QString host;
        // Qt reads -1 as the driver's default port.
        int port = -1;
        TDatabaseConnection::splitHostPort(database.server, &host, &port);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setHostName(host);
        db.setPort(port);
        db.setDatabaseName(TDatabaseConnection::DatabaseName);
        db.setUserName(database.settings.userName);
        db.setPassword(database.settings.password);
    }
    if (!db.open())
        fail(db.lastError().text());
    return db;
}

void closeDirect(const QString& connectionName)
{
    {
        // The false argument fetches the connection without opening it again if it is closed. The
        // block drops this handle before the removal below.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

} // namespace DataTestBackend

namespace DataTestBackend {

void breakContacts(const Database& database)
{
    const QString name = QStringLiteral("break");
    {
        QSqlDatabase db = openDirect(database, name);
        // The two backends fail differently. On SQLite the table is renamed, so statements on
        // CONTATOS fail until mendContacts(). On PostgreSQL the sessions named VONTEL are ended,
        // apart from this one, and the table and its rows stay as they are.
        if (database.settings.driver == DatabaseDriver::Sqlite)
            execOrFail(db, QStringLiteral("ALTER TABLE CONTATOS RENAME TO CONTATOS_FORA"));
        else
            execOrFail(db, QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                          "WHERE application_name = 'VONTEL' AND pid <> pg_backend_pid()"));
    }
    closeDirect(name);
}

void mendContacts(const Database& database)
{
    // On PostgreSQL only sessions were cut, so there is nothing to put back. On SQLite this must
    // follow breakContacts(), since renaming a table that is not there throws.
    if (database.settings.driver != DatabaseDriver::Sqlite)
        return;
    const QString name = QStringLiteral("mend");
    {
        QSqlDatabase db = openDirect(database, name);
        execOrFail(db, QStringLiteral("ALTER TABLE CONTATOS_FORA RENAME TO CONTATOS"));
    }
    closeDirect(name);
}

QStringList storedContacts(const Database& database)
{
    QStringList contacts;
    const QString name = QStringLiteral("stored");
    {
        QSqlDatabase db = openDirect(database, name);
        // The query also refers to the connection, so it has to be destroyed with the handle
        // before closeDirect() runs.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT DESCRICAO, NUMERO FROM CONTATOS ORDER BY CONTATO")))
            fail(query.lastError().text());
        // Each contact becomes one string, description first: "Suporte" with number 200 reads
        // "Suporte|200", in the order of the CONTATO key.
        while (query.next())
            contacts.append(query.value(0).toString() + QLatin1Char('|') + query.value(1).toString());
    }
    closeDirect(name);
    return contacts;
}

QList<StoredCall> storedCalls(const Database& database, HistoryTable table)
{
    QList<StoredCall> calls;
    const QString name = QStringLiteral("stored-calls");
    {
        QSqlDatabase db = openDirect(database, name);
        QSqlQuery query(db);
        // A table name cannot be a bound value, so it is put into the text, taken from the
        // dialect's own name for the history table.
        if (!query.exec(QStringLiteral("SELECT LIGACAO, DATA_HORA, LOGIN, NUMERO, FIM FROM %1 ORDER BY LIGACAO")
                            .arg(SqlDialect::tableName(table))))
            fail(query.lastError().text());
        while (query.next()) {
            // Filled by position, so the column order in the SELECT must match the fields of
            // StoredCall. DATA_HORA is passed on as the driver returned it, while FIM goes through
            // readDateTime().
            calls.append({query.value(0).toLongLong(), query.value(1), query.value(2).toString(),
                          query.value(3).toString(), SqlDialect::readDateTime(query.value(4))});
        }
    }
    closeDirect(name);
    return calls;
}

void insertContacts(const Database& database, const QList<Contact>& contacts)
{
    const QString name = QStringLiteral("insert");
    {
        QSqlDatabase db = openDirect(database, name);
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO CONTATOS (DESCRICAO, NUMERO) VALUES (:DESCRICAO, :NUMERO)"));
        // The statement is prepared once and bound anew for each contact. No transaction is
        // opened, so if one insert fails the contacts before it remain stored.
        for (const Contact& contact : contacts) {
            query.bindValue(QStringLiteral(":DESCRICAO"), contact.descricao);
            query.bindValue(QStringLiteral(":NUMERO"), contact.numero);
            if (!query.exec())
                fail(query.lastError().text());
        }
    }
    closeDirect(name);
}

} // namespace DataTestBackend

namespace DataTestBackend {

QList<StoredMissedCall> storedMissedCalls(const Database& database)
{
    QList<StoredMissedCall> calls;
    const QString name = QStringLiteral("stored-missed");
    {
        QSqlDatabase db = openDirect(database, name);
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT LIGACAO, DATA_HORA, LOGIN, NUMERO, ENDERECO, MOTIVO "
                                       "FROM LIGACOES_PERDIDAS ORDER BY LIGACAO")))
            fail(query.lastError().text());
        while (query.next()) {
            // Positional as in storedCalls(), except that here the start time goes through
            // readDateTime() as well.
            calls.append({query.value(0).toLongLong(), SqlDialect::readDateTime(query.value(1)),
                          query.value(2).toString(), query.value(3).toString(), query.value(4).toString(),
                          query.value(5).toString()});
        }
    }
    closeDirect(name);
    return calls;
}

namespace {

// The tables belong to the fixture's administrator, who connects over the server's socket in its folder.
void asAdministrator(const QString& statement)
{
    const QString name = QStringLiteral("administrator");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        // The PostgreSQL client takes a host that begins with a slash as a socket folder.
        // serverControl() starts the server with its socket in this same work folder, and the port
        // is still needed because it is part of the socket's name.
        db.setHostName(fixtureValue("work"));
        db.setPort(fixtureValue("port").toInt());
        db.setDatabaseName(TDatabaseConnection::DatabaseName);
        db.setUserName(QStringLiteral("postgres"));
        if (!db.open())
            fail(db.lastError().text());
        execOrFail(db, statement);
    }
    closeDirect(name);
}

} // namespace

void removeMissedCallsTable(const Database& database)
{
    // The shared PostgreSQL table is only renamed, so restoreMissedCallsTable() can bring it back
    // with its rows. The SQLite table is dropped for good, as prepare() builds a new file.
    if (database.settings.driver != DatabaseDriver::Sqlite) {
        asAdministrator(QStringLiteral("ALTER TABLE LIGACOES_PERDIDAS RENAME TO LIGACOES_PERDIDAS_FORA"));
        return;
    }
    const QString name = QStringLiteral("remove-missed");
    {
        QSqlDatabase db = openDirect(database, name);
        execOrFail(db, QStringLiteral("DROP TABLE LIGACOES_PERDIDAS"));
    }
    closeDirect(name);
}

void restoreMissedCallsTable(const Database& database)
{
    // IF EXISTS lets this run as cleanup even when the table was never moved. On SQLite it does
    // nothing.
    if (database.settings.driver != DatabaseDriver::Sqlite)
        asAdministrator(QStringLiteral("ALTER TABLE IF EXISTS LIGACOES_PERDIDAS_FORA RENAME TO LIGACOES_PERDIDAS"));
}

QString fixtureValue(const QByteArray& key)
{
    QFile state(qEnvironmentVariable("VONTEL_TEST_PG_STATE"));
    if (state.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : state.readAll().split('\n')) {
            // The equals sign is part of the match, so a key that merely begins with the one asked
            // for is passed over. An unreadable file or an absent key gives an empty string, not
            // an exception.
            if (line.startsWith(key + '='))
                return QString::fromLocal8Bit(line.mid(key.size() + 1));
        }
    }
    return {};
}

bool serverControl(bool start)
{
    const QString work = fixtureValue("work");
    QStringList bins = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Version folders are compared as numbers so that the highest comes last: as text "9" would
    // sort after "16", as numbers 16 wins.
    std::sort(bins.begin(), bins.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    if (work.isEmpty() || bins.isEmpty())
        return false;
    // The -w option makes pg_ctl wait until the server has started or stopped, so the caller can
    // act on the result at once.
    QStringList command{QStringLiteral("/usr/lib/postgresql/%1/bin/pg_ctl").arg(bins.last()), QStringLiteral("-D"),
                        work + QStringLiteral("/data"), QStringLiteral("-w")};
    // Starting reuses the port and socket folder from the state file, so settings from prepare()
    // still fit after a restart. Stopping in fast mode disconnects the clients instead of waiting
    // for them to leave.
    if (start)
        command << QStringLiteral("-l") << work + QStringLiteral("/server.log") << QStringLiteral("-o")
                << QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1").arg(fixtureValue("port"), work)
                << QStringLiteral("start");
    else
        command << QStringLiteral("-m") << QStringLiteral("fast") << QStringLiteral("stop");
    // pg_ctl refuses to run as root, so in that case the command is run as the postgres user.
    if (::geteuid() == 0)
        command = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"),
                              QStringLiteral("--")} +
                  command;
    QProcess process;
    process.start(command.takeFirst(), command);
    // False covers a command that could not start, one still running after 60 seconds and one that
    // ended with an error code.
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

} // namespace DataTestBackend
