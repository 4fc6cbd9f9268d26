/*
 * Fills the received-calls table with a chosen number of generated calls spread over two years and
 * shows how the database plans the program's history query on them. The fill runs as one INSERT
 * inside a transaction, in the dialect of the backend, and on PostgreSQL is followed by a VACUUM
 * ANALYZE over a separate superuser connection. Connection details for PostgreSQL come from the
 * fixture's state file. Functions report failure through the error string, which should be empty
 * on entry.
 */
#include "bench/historyscale/HistoryFill.h"

#include "data/SqlDialect.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Two years in milliseconds; call i of ROWS sits at i/ROWS of that span, with a jitter under a second.
constexpr qint64 SpanMs = 730LL * 24 * 3600 * 1000;

// On failure the error carries the whole statement as well as the driver's text, since the
// statements are generated.
bool exec(QSqlDatabase& db, const QString& statement, QString* error)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    *error = QStringLiteral("%1\n%2").arg(statement, query.lastError().text());
    return false;
}

// Every value derives from i, so runs differ only in their base time. With 1000000 rows the span
// of 63072000000 ms puts calls 63072 ms apart. Every tenth number is a SIP address and every
// twentieth call has no end; the others last from 30 to 629 seconds.
QString sqliteFill(qint64 rows, qint64 nowSecs)
{
    // Whole seconds plus milliseconds, so the text is the program's yyyy-MM-dd HH:mm:ss.zzz. The numbers go in by
    // replace(), as arg() would take printf's %03d for a marker.
    return QStringLiteral(
               "INSERT INTO LIGACOES_RECEBIDAS (DATA_HORA, LOGIN, NUMERO, FIM)\n"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows}),\n"
               "t(i, ms) AS (SELECT i, {now} * 1000 - {span} + i * ({span} / {rows}) + (i * 7919) % 1000 FROM n)\n"
               "SELECT strftime('%Y-%m-%d %H:%M:%S', ms / 1000, 'unixepoch', 'localtime')\n"
               "         || printf('.%03d', ms % 1000),\n"
               "       'op' || (1 + i % {logins}),\n"
               "       CASE WHEN i % 10 = 0 THEN 'sip:' || (2000 + i % 800) || '@pbx.local'\n"
               "            ELSE '119' || printf('%08d', (i * 48271) % 100000000) END,\n"
               "       CASE WHEN i % 20 = 0 THEN NULL\n"
               "            ELSE strftime('%Y-%m-%d %H:%M:%S', ms / 1000 + 30 + i % 600, 'unixepoch', 'localtime')\n"
               "                 || printf('.%03d', ms % 1000) END\n"
               "FROM t")
        .replace(QLatin1String("{rows}"), QString::number(rows))
        .replace(QLatin1String("{now}"), QString::number(nowSecs))
        .replace(QLatin1String("{span}"), QString::number(SpanMs))
        .replace(QLatin1String("{logins}"), QString::number(HistoryFill::Logins));
}

// Same pattern as the SQLite fill, counted back from the server's own clock. The offset is worked
// out in whole milliseconds and divided by 1000.0 at the end, because an integer division would
// drop the fraction. Keep the two formulas in step, or the backends are compared on different
// data.
QString postgreSqlFill(qint64 rows)
{
    return QStringLiteral("INSERT INTO LIGACOES_RECEBIDAS (DATA_HORA, LOGIN, NUMERO, FIM)\n"
                          "SELECT ts, 'op' || (1 + i % {logins}),\n"
                          "       CASE WHEN i % 10 = 0 THEN 'sip:' || (2000 + i % 800) || '@pbx.local'\n"
                          "            ELSE '119' || lpad(((i * 48271::bigint) % 100000000)::text, 8, '0') END,\n"
                          "       CASE WHEN i % 20 = 0 THEN NULL ELSE ts + make_interval(secs => 30 + i % 600) END\n"
                          "FROM (SELECT i, date_trunc('milliseconds', localtimestamp)\n"
                          "              - make_interval(secs => ({span} - i * ({span} / {rows})\n"
                          "                                       - (i * 7919) % 1000) / 1000.0) AS ts\n"
                          "        FROM generate_series(1::bigint, {rows}) AS i) AS calls")
        .replace(QLatin1String("{rows}"), QString::number(rows))
        .replace(QLatin1String("{span}"), QString::number(SpanMs))
        .replace(QLatin1String("{logins}"), QString::number(HistoryFill::Logins));
}

// The fixture's superuser over its socket folder (trust there), which may ANALYZE the program's tables.
bool analyzePostgreSql(const QString& stateFile, QString* error)
{
    const QMap<QString, QString> state = HistoryFill::readState(stateFile);
    if (state.isEmpty()) {
        *error = QStringLiteral("cannot read %1").arg(stateFile);
        return false;
    }
    // The state file is part of the name, so connections for different fixtures do not replace one
    // another.
    const QString name = QStringLiteral("bench-admin-") + stateFile;
    bool ok = false;
    {
        // The handle lives in its own block because removeDatabase below expects no handle to be
        // left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(state.value(QStringLiteral("work")));
        db.setPort(state.value(QStringLiteral("port")).toInt());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("CONTATOS"));
        if (!db.open())
            *error = db.lastError().text();
        else
            ok = exec(db, QStringLiteral("VACUUM ANALYZE LIGACOES_RECEBIDAS"), error);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

namespace HistoryFill {

// Reads key=value lines. A file that cannot be opened gives an empty map, which the caller has to
// check if it matters.
QMap<QString, QString> readState(const QString& stateFile)
{
    QMap<QString, QString> state;
    QFile file(stateFile);
    if (!file.open(QIODevice::ReadOnly))
        return state;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Only the first equals sign separates, so a value such as a password may contain others.
        if (equals > 0)
            state.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return state;
}

DataTestBackend::Database postgreSqlDatabase(const QString& stateFile)
{
    const QMap<QString, QString> state = readState(stateFile);
    DataTestBackend::Database database;
    database.settings.driver = DatabaseDriver::PostgreSql;
    database.settings.driverName = QStringLiteral("postgresql");
    database.settings.userName = state.value(QStringLiteral("user"));
    database.settings.password = state.value(QStringLiteral("password"));
    database.server = QStringLiteral("127.0.0.1:") + state.value(QStringLiteral("port"));
    return database;
}

bool fill(const DataTestBackend::Database& database, const QString& pgStateFile, qint64 rows, QString* error)
{
    const bool sqlite = database.settings.driver == DatabaseDriver::Sqlite;
    const QString name = QStringLiteral("bench-fill");
    bool ok = false;
    {
        QSqlDatabase db = DataTestBackend::openDirect(database, name);
        // Either all rows go in or none: a failed INSERT is rolled back, so a table is not left
        // partly filled.
        ok = db.transaction();
        if (ok)
            ok = exec(db, sqlite ? sqliteFill(rows, QDateTime::currentSecsSinceEpoch()) : postgreSqlFill(rows), error);
        if (ok)
            ok = db.commit();
        else
            db.rollback();
        // exec has already written its own text. This covers a failed begin or commit, which leave
        // the string empty.
        if (!ok && error->isEmpty())
            *error = db.lastError().text();
    }
    DataTestBackend::closeDirect(name);
    // Waits for the commit, as another session cannot see the rows before that and VACUUM cannot
    // run inside a transaction.
    if (ok && !sqlite)
        ok = analyzePostgreSql(pgStateFile, error);
    return ok;
}

// Returns the plan as text, one entry per line. On failure the list is empty and the error is set.
QStringList explainHistory(const DataTestBackend::Database& database, const QString& login, QString* error)
{
    const bool sqlite = database.settings.driver == DatabaseDriver::Sqlite;
    const QString name = QStringLiteral("bench-explain");
    QStringList lines;
    {
        QSqlDatabase db = DataTestBackend::openDirect(database, name);
        // The program's own statement; EXPLAIN cannot be a server-side prepared statement on PostgreSQL, so the
        // login goes in as the driver's literal.
        QString statement = SqlDialect::historyStatement(SqlDialect::of(database.settings.driver).historySelect,
                                                         HistoryTable::Received);
        QSqlField field(QStringLiteral("LOGIN"), QMetaType::fromType<QString>());
        field.setValue(login);
        // formatValue quotes and escapes the login for the driver in use, so a quote inside it
        // does not break the statement.
        statement.replace(QStringLiteral(":LOGIN"), db.driver()->formatValue(field));
        QSqlQuery query(db);
        const QString explain =
            sqlite ? QStringLiteral("EXPLAIN QUERY PLAN ") : QStringLiteral("EXPLAIN (ANALYZE, BUFFERS) ");
        // A new PostgreSQL session spends some milliseconds filling its catalog caches on its first statement; the
        // window's session is long past that, so the plan shown is the session's second.
        if (!sqlite && query.exec(explain + statement))
            query.finish();
        if (!query.exec(explain + statement)) {
            *error = query.lastError().text();
        } else {
            // SQLite returns several columns per step, with the readable text in detail;
            // PostgreSQL returns a single text column.
            const int column = sqlite ? query.record().indexOf(QStringLiteral("detail")) : 0;
            while (query.next())
                lines.append(query.value(column).toString());
        }
    }
    DataTestBackend::closeDirect(name);
    return lines;
}

} // namespace HistoryFill
