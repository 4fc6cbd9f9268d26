// Backend-free pieces of the database code: database.ini, the statements of each dialect as text, the ODBC
// connection string, server names, date-time texts. A live SQL Server run needs VONTEL_TEST_SQLSERVER_DSN.
#include "core/AnsiText.h"
#include "data/DatabaseSettings.h"
#include "data/SqlDialect.h"
#include "data/TContactsQuery.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "data/TMissedCallsQuery.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

// QTest columns hold their values as QVariant, so the enum must be a declared metatype before
// addColumn and QFETCH use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(DatabaseDriver)

namespace {

// Lists a dialect's statements in one fixed order, so that the same index means the same statement
// in each dialect: 5 for contacts, 4 for each of two history tables and 4 for missed calls, 17 in
// all. missedSelectEmptyLogin is not among them; its LIMIT is checked separately. A statement
// added to the list is covered by the placeholder and quote checks without further work.
QStringList statementsOf(const SqlDialect& sql)
{
    QStringList all = {sql.contactsSelect, sql.contactsSelectFiltered, sql.contactsInsert, sql.contactsUpdate,
                       sql.contactsDelete};
    // The history statements are templates shared by both tables, so they are compared only after
    // historyStatement has put the table name in.
    for (HistoryTable table : {HistoryTable::Received, HistoryTable::Placed}) {
        for (const QString& statement : {sql.historySelect, sql.historyInsert, sql.historyWriteEnd, sql.historyDelete})
            all.append(SqlDialect::historyStatement(statement, table));
    }
    all << sql.missedSelect << sql.missedInsert << sql.missedDelete << sql.missedTableExists;
    return all;
}

// Returns the parameter names without their colon, in order of appearance and with repeats kept:
// "(:DESCRICAO, :NUMERO)" gives DESCRICAO, NUMERO. The pattern knows nothing of SQL, so a cast
// written "::text" would also count, as a name "text".
QStringList placeholders(const QString& statement)
{
    QStringList names;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral(":(\\w+)")).globalMatch(statement);
    while (it.hasNext())
        names.append(it.next().captured(1));
    return names;
}

} // namespace

// Qt Test runs each private slot as a test, in the order declared. A slot ending in _data is not a
// test itself: it fills the table for the slot of the same name, which then runs once per row.
// Column names and types must match the QFETCH lines there.
class TestDataSql : public QObject
{
    Q_OBJECT

private slots:
    void settings_data()
    {
        // The ini column is the raw bytes of the file, not text, because some rows are about the
        // encoding. Empty bytes mean that no file is written at all.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<DatabaseDriver>("driver");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QString>("odbcDriver");
        // clang-format off
        QTest::addRow("no file") << QByteArray() << DatabaseDriver::Sqlite << "" << "" << "" << "FreeTDS";
        // Keys that are absent leave empty texts, except the ODBC driver, which falls back to
        // FreeTDS.
        QTest::addRow("sqlite") << QByteArray("[Database]\nDriver=sqlite\n") << DatabaseDriver::Sqlite << "" << ""
                                << "" << "FreeTDS";
        // Section and key names match in any case. In a value, the characters ; # , and a further
        // = are kept, so a password is neither cut off as a comment nor split as a list. Blanks
        // around a value go: " antiga " is read as "antiga".
        QTest::addRow("postgresql, CR LF, any case")
            << QByteArray("[database]\r\ndriver = PostgreSQL\r\nDatabaseUserName=vontel\r\n"
                          "DATABASEPASSWORD=um;dois#três,=\r\nFallbackDatabasePassword= antiga \r\n")
            << DatabaseDriver::PostgreSql << "vontel" << "um;dois#três,=" << "antiga" << "FreeTDS";
        // Only keys under [Database] count: the Driver=sqlite in [Other] must not win. The first
        // line also shows that a leading ; makes a comment, and the driver name may contain
        // blanks.
        QTest::addRow("sqlserver with its ODBC driver")
            << QByteArray("; deployment\n[Other]\nDriver=sqlite\n[Database]\nDriver=sqlserver\nDatabaseUserName=sa\n"
                          "DatabasePassword=x\nOdbcDriver=ODBC Driver 18 for SQL Server\n")
            << DatabaseDriver::SqlServer << "sa" << "x" << "" << "ODBC Driver 18 for SQL Server";
        // The three mark bytes stand directly before the section header, so they must be dropped
        // for [Database] to be recognised. C3 A7 is one character, ç.
        QTest::addRow("UTF-8 with byte-order mark")
            << QByteArray("\xEF\xBB\xBF[Database]\r\nDriver=postgresql\r\nDatabasePassword=senha\xC3\xA7\r\n")
            << DatabaseDriver::PostgreSql << "" << "senhaç" << "" << "FreeTDS";
        // E7 opens a three-byte UTF-8 sequence, but 80 is followed by a line end, so the file is
        // not valid UTF-8 and is read as Windows-1252: E7 is ç and 80 is €.
        QTest::addRow("Windows-1252")
            << QByteArray("[Database]\r\nDriver=postgresql\r\nDatabasePassword=senha\xE7\x80\r\n")
            << DatabaseDriver::PostgreSql << "" << "senhaç€" << "" << "FreeTDS";
        // A name that is not recognised gives Unknown and does not slip back to SQLite, the result
        // for a missing file.
        QTest::addRow("unknown driver") << QByteArray("[Database]\nDriver=oracle\n") << DatabaseDriver::Unknown << ""
                                        << "" << "" << "FreeTDS";
        // clang-format on
    }

    void settings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(DatabaseDriver, driver);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, fallback);
        QFETCH(QString, odbcDriver);
        QTemporaryDir temp;
        const QString path = temp.path() + QStringLiteral("/database.ini");
        if (!ini.isEmpty()) {
            // The QFile closes at the end of this block, which flushes the bytes to disk before
            // load() reads the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(ini);
        }
        // For the "no file" row this is an invalid date-time, and so is the one read at the end,
        // so the final comparison holds there too.
        const QDateTime before = QFileInfo(path).lastModified();
        const DatabaseSettings settings = DatabaseSettings::load(path);
        QCOMPARE(settings.driver, driver);
        QCOMPARE(settings.userName, user);
        QCOMPARE(settings.password, password);
        QCOMPARE(settings.fallbackPassword, fallback);
        QCOMPARE(settings.odbcDriver, odbcDriver);
        // Read only: a missing file stays missing, an existing one untouched.
        QCOMPARE(QFile::exists(path), !ini.isEmpty());
        QCOMPARE(QFileInfo(path).lastModified(), before);
    }

    void unknownDriverFailsToConnect()
    {
        TDatabaseConnection connection(DatabaseSettings::parse("[Database]\nDriver=oracle\n"));
        QString error;
        QVERIFY(!connection.connectTo(QStringLiteral("server"), QString(), &error));
        // The message must quote the name from the file. DatabaseDriver::Unknown alone cannot
        // supply it, so the settings have to carry the text as well.
        QVERIFY(error.contains(QLatin1String("oracle")));
    }

    // The SQL Server statements of the original deployment, with the key returned by the insert itself.
    void sqlServerStatements_data()
    {
        const SqlDialect& sql = SqlDialect::of(DatabaseDriver::SqlServer);
        const QString received = QStringLiteral("LIGACOES_RECEBIDAS");
        // The actual text is worked out while the table is built, so the test slot has only to
        // compare. The comparison is exact: line breaks, indentation and trailing blanks all
        // count.
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::addRow("contacts select") << sql.contactsSelect << "SELECT * FROM CONTATOS WITH(NOLOCK)\n"
                                                                  "ORDER BY DESCRICAO";
        QTest::addRow("contacts select with filter") << sql.contactsSelectFiltered
                                                     << "SELECT * FROM CONTATOS WITH(NOLOCK)\n"
                                                        "WHERE DESCRICAO LIKE :FILTRO\n"
                                                        "ORDER BY DESCRICAO";
        // CONTATOS..CONTATOS names database and table and leaves the schema between the dots to
        // the default. OUTPUT stands before VALUES, as T-SQL requires, and makes the insert hand
        // back the new key as a result row.
        QTest::addRow("contacts insert") << sql.contactsInsert << "INSERT INTO CONTATOS..CONTATOS\n"
                                                                  "  (DESCRICAO, NUMERO)\n"
                                                                  "OUTPUT INSERTED.CONTATO\n"
                                                                  "VALUES\n"
                                                                  "  (:DESCRICAO, :NUMERO)";
        // The key is bound as :Old_CONTATO, apart from the new values, and is not itself in the
        // SET list.
        QTest::addRow("contacts update") << sql.contactsUpdate << "UPDATE CONTATOS..CONTATOS\n"
                                                                  "SET\n"
                                                                  "  DESCRICAO = :DESCRICAO, NUMERO = :NUMERO\n"
                                                                  "WHERE\n"
                                                                  "  CONTATO = :Old_CONTATO";
        QTest::addRow("contacts delete") << sql.contactsDelete << "DELETE FROM CONTATOS..CONTATOS\n"
                                                                  "WHERE\n"
                                                                  "  CONTATO = :Old_CONTATO";
        // The blank after the asterisk is part of the expected text. LIGACAO DESC settles the
        // order of calls with the same DATA_HORA, so which 200 rows are returned does not depend
        // on chance.
        QTest::addRow("history select") << SqlDialect::historyStatement(sql.historySelect, HistoryTable::Received)
                                        << "SELECT TOP 200 * \n"
                                           "  FROM LIGACOES_RECEBIDAS WITH(NOLOCK)\n"
                                           " WHERE LOGIN = :LOGIN\n"
                                           " ORDER BY DATA_HORA DESC, LIGACAO DESC";
        QTest::addRow("history insert") << SqlDialect::historyStatement(sql.historyInsert, HistoryTable::Placed)
                                        << "INSERT INTO LIGACOES_REALIZADAS\n"
                                           "  (DATA_HORA, LOGIN, NUMERO, FIM)\n"
                                           "OUTPUT INSERTED.LIGACAO\n"
                                           "VALUES\n"
                                           "  (:DATA_HORA, :LOGIN, :NUMERO, :FIM)";
        QTest::addRow("history end") << SqlDialect::historyStatement(sql.historyWriteEnd, HistoryTable::Received)
                                     << "UPDATE LIGACOES_RECEBIDAS\n"
                                        "SET\n"
                                        "  FIM = :FIM\n"
                                        "WHERE\n"
                                        "  LIGACAO = :LIGACAO";
        // Since + binds tighter than <<, the whole statement is joined into one QString before it
        // goes into the row.
        QTest::addRow("history delete") << SqlDialect::historyStatement(sql.historyDelete, HistoryTable::Received)
                                        << "DELETE FROM " + received + "\n"
                                                                       "WHERE\n"
                                                                       "  LIGACAO = :Old_LIGACAO";
        QTest::addRow("missed select") << sql.missedSelect
                                       << "SELECT TOP 200 LIGACAO, DATA_HORA, LOGIN, NUMERO, ENDERECO, MOTIVO\n"
                                          "  FROM LIGACOES_PERDIDAS WITH(NOLOCK)\n"
                                          " WHERE LOGIN = :LOGIN\n"
                                          " ORDER BY DATA_HORA DESC, LIGACAO DESC";
        // This variant binds no login. NULL never equals '' in SQL, so rows without a login need
        // the IS NULL half to be found.
        QTest::addRow("missed select, empty login") << sql.missedSelectEmptyLogin
                                                    << "SELECT TOP 200 LIGACAO, DATA_HORA, LOGIN, NUMERO, ENDERECO, MOTIVO\n"
                                                       "  FROM LIGACOES_PERDIDAS WITH(NOLOCK)\n"
                                                       " WHERE LOGIN = '' OR LOGIN IS NULL\n"
                                                       " ORDER BY DATA_HORA DESC, LIGACAO DESC";
        QTest::addRow("missed insert") << sql.missedInsert << "INSERT INTO LIGACOES_PERDIDAS\n"
                                                              "  (DATA_HORA, LOGIN, NUMERO, ENDERECO, MOTIVO)\n"
                                                              "OUTPUT INSERTED.LIGACAO\n"
                                                              "VALUES\n"
                                                              "  (:DATA_HORA, :LOGIN, :NUMERO, :ENDERECO, :MOTIVO)";
        QTest::addRow("missed delete") << sql.missedDelete << "DELETE FROM LIGACOES_PERDIDAS\n"
                                                              "WHERE\n"
                                                              "  LIGACAO = :Old_LIGACAO";
        // OBJECT_ID is NULL for an unknown name. The CASE turns that into one row holding 0 or 1,
        // so a missing table is an answer and not an SQL error.
        QTest::addRow("missed table exists") << sql.missedTableExists
                                             << "SELECT CASE WHEN OBJECT_ID(:TABELA) IS NULL THEN 0 ELSE 1 END";
        // clang-format on
    }

    void sqlServerStatements()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // The same parameters in every dialect, and no value written into a statement.
    void everyDialectBindsTheSameValues_data()
    {
        // SQL Server has no row of its own because it is the reference that the others are
        // compared with.
        QTest::addColumn<DatabaseDriver>("driver");
        QTest::addRow("postgresql") << DatabaseDriver::PostgreSql;
        QTest::addRow("sqlite") << DatabaseDriver::Sqlite;
    }

    void everyDialectBindsTheSameValues()
    {
        QFETCH(DatabaseDriver, driver);
        const QStringList reference = statementsOf(SqlDialect::of(DatabaseDriver::SqlServer));
        const QStringList statements = statementsOf(SqlDialect::of(driver));
        // Has to come before the loop, which uses one index for both lists.
        QCOMPARE(statements.size(), reference.size());
        for (int i = 0; i < statements.size(); ++i) {
            // Compares names, order and number at once, so a dialect that swaps two parameters
            // fails even if it uses the same set.
            QCOMPARE(placeholders(statements[i]), placeholders(reference[i]));
            // The empty escape clause is the one quoted text allowed. Once it is removed, any
            // remaining quote means a literal inside the statement. In a statement without the
            // clause, remove() changes nothing.
            QString withoutEscape = statements[i];
            withoutEscape.remove(QStringLiteral("ESCAPE ''"));
            QVERIFY2(!withoutEscape.contains(QLatin1Char('\'')), qPrintable(statements[i]));
            // NOLOCK hints and the database..table form are SQL Server syntax, which the other two
            // databases would reject.
            QVERIFY(!statements[i].contains(QLatin1String("NOLOCK")));
            QVERIFY(!statements[i].contains(QLatin1String("..")));
        }
        // LIMIT 200 is the counterpart of TOP 200 in the SQL Server texts, so the lists are cut at
        // the same length whichever database is used.
        QVERIFY(SqlDialect::of(driver).historySelect.contains(QLatin1String("LIMIT 200")));
        QVERIFY(SqlDialect::of(driver).missedSelect.contains(QLatin1String("LIMIT 200")));
        QVERIFY(SqlDialect::of(driver).missedSelectEmptyLogin.contains(QLatin1String("LIMIT 200")));
    }

    void odbcConnectionString_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::addRow("plain") << "srv01" << "vontel" << "segredo"
                               << "DRIVER={FreeTDS};SERVER={srv01};DATABASE=CONTATOS;UID={vontel};PWD={segredo};";
        // Inside braces the backslash of an instance name and the comma before a port pass through
        // unchanged.
        QTest::addRow("port and instance") << "srv01\\SQL,1433" << "sa" << "x"
                                           << "DRIVER={FreeTDS};SERVER={srv01\\SQL,1433};DATABASE=CONTATOS;"
                                              "UID={sa};PWD={x};";
        // Inside a braced ODBC value only } is special and is doubled, while { stays single. So
        // a;DATABASE=master;}{ becomes {a;DATABASE=master;}}{}, and the text DATABASE=master stays
        // part of the password instead of becoming a second key.
        QTest::addRow("password that would add keys")
            << "srv" << "u" << "a;DATABASE=master;}{" << "DRIVER={FreeTDS};SERVER={srv};DATABASE=CONTATOS;"
                                                         "UID={u};PWD={a;DATABASE=master;}}{};";
        // An empty user drops both UID and PWD, so the password given here must not show up in the
        // result.
        QTest::addRow("no user: the driver's own sign-in") << "srv" << "" << "ignored"
                                                            << "DRIVER={FreeTDS};SERVER={srv};DATABASE=CONTATOS;";
        // clang-format on
    }

    void odbcConnectionString()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        QCOMPARE(TDatabaseConnection::odbcConnectionString(QStringLiteral("FreeTDS"), server, user, password),
                 expected);
    }

    void serverNames_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        // A port of -1 means that the name carried none, which differs from a malformed port,
        // where the whole name is refused.
        QTest::addColumn<int>("port");
        // clang-format off
        QTest::addRow("host") << "db.example.org" << true << "db.example.org" << -1;
        QTest::addRow("host:port") << "127.0.0.1:55432" << true << "127.0.0.1" << 55432;
        QTest::addRow("host,port") << "127.0.0.1,55432" << true << "127.0.0.1" << 55432;
        // With more than one colon the text is an address and no colon is taken as the port
        // separator. An IPv6 port therefore needs the comma, as in the next row: "::1,5432" gives
        // ::1 and 5432.
        QTest::addRow("IPv6 without port") << "::1" << true << "::1" << -1;
        QTest::addRow("IPv6 with port") << "::1,5432" << true << "::1" << 5432;
        // In the rows that are refused, host and port are only fillers, as the test does not look
        // at them.
        QTest::addRow("port not a number") << "db:abc" << false << "" << 0;
        // 70000 is all digits but above 65535, the highest TCP port.
        QTest::addRow("port out of range") << "db:70000" << false << "" << 0;
        // clang-format on
    }

    void serverNames()
    {
        QFETCH(QString, server);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        QString actualHost;
        int actualPort = 0;
        QCOMPARE(TDatabaseConnection::splitHostPort(server, &actualHost, &actualPort), valid);
        // After a refusal the two output values are left unchecked, so callers should rely on the
        // return value first.
        if (valid) {
            QCOMPARE(actualHost, host);
            QCOMPARE(actualPort, port);
        }
    }

    void dateTimeText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("expected");
        // clang-format off
        QTest::addRow("pt_BR") << "pt_BR" << QDateTime(QDate(2026, 12, 16), QTime(9, 5, 7)) << "16/12/2026 09:05:07";
        // At exactly 00:00:00 the time is left out and only the date is shown. The next row marks
        // the edge: one second later the full time is back.
        QTest::addRow("pt_BR midnight") << "pt_BR" << QDateTime(QDate(2026, 12, 16), QTime(0, 0)) << "16/12/2026";
        QTest::addRow("pt_BR a second past midnight")
            << "pt_BR" << QDateTime(QDate(2026, 12, 16), QTime(0, 0, 1)) << "16/12/2026 00:00:01";
        // The same kind of value in another locale: month first, two-digit year and a 12-hour
        // clock, so 15:05:07 becomes 3:05:07 PM.
        QTest::addRow("en_US") << "en_US" << QDateTime(QDate(2026, 12, 16), QTime(15, 5, 7)) << "12/16/26 3:05:07 PM";
        QTest::addRow("empty") << "pt_BR" << QDateTime() << "";
        // clang-format on
    }

    void dateTimeText()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, value);
        QFETCH(QString, expected);
        // The locale is passed in, so the result does not depend on the regional settings of the
        // machine running the test.
        QCOMPARE(THistoryQuery::dateTimeText(value, QLocale(locale)), expected);
    }

    void dateTimesAsTextReadBack()
    {
        // The 125 milliseconds make the comparison fail for a dialect that drops or rounds the
        // fraction.
        const QDateTime value(QDate(2026, 12, 16), QTime(23, 59, 58, 125));
        for (DatabaseDriver driver : {DatabaseDriver::PostgreSql, DatabaseDriver::Sqlite, DatabaseDriver::SqlServer}) {
            // Whatever form a dialect binds, readDateTime has to turn it back into the same value,
            // so the two functions must be changed together.
            const QVariant bound = SqlDialect::of(driver).dateTimeValue(value);
            QCOMPARE(SqlDialect::readDateTime(bound), value);
            // An invalid date-time must be bound as NULL and not as some text or default date.
            QVERIFY(SqlDialect::of(driver).dateTimeValue(QDateTime()).isNull());
        }
        // The fraction is optional when reading; without one the milliseconds are 0.
        QCOMPARE(SqlDialect::readDateTime(QStringLiteral("2026-12-16 23:59:58")),
                 QDateTime(QDate(2026, 12, 16), QTime(23, 59, 58)));
    }

    // Stored text is read by position; anything that is not a real date and time in that shape is not one.
    void dateTimeTextShapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected");
        // 29 February exists in 2024, a leap year, and the 7 milliseconds show that ".007" is read
        // with its leading zeros and not as 700.
        const QDateTime noon(QDate(2024, 2, 29), QTime(12, 0, 1, 7));
        QTest::addRow("with milliseconds") << "2024-02-29 12:00:01.007" << noon;
        QTest::addRow("padded") << "  2024-02-29 12:00:01.007 " << noon;
        QTest::addRow("ISO T") << "2024-02-29T12:00:01.007" << noon;
        // 2023 is not a leap year, so the shape is right but the day does not exist.
        QTest::addRow("no such day") << "2023-02-29 12:00:01" << QDateTime();
        QTest::addRow("month 13") << "2024-13-01 12:00:01" << QDateTime();
        QTest::addRow("hour 24") << "2024-02-29 24:00:01" << QDateTime();
        // The second character is the letter O, not a zero.
        QTest::addRow("letter in year") << "2O24-02-29 12:00:01" << QDateTime();
        // "-1" fills the two places of the minutes and would pass a plain number conversion as
        // minus one, so each place must be checked for a digit.
        QTest::addRow("sign in minutes") << "2024-02-29 12:-1:01" << QDateTime();
        // The three places after the dot are filled with blanks. Blanks around the text are
        // allowed, as in the "padded" row, but a dot must be followed by digits.
        QTest::addRow("dot without digits") << "2024-02-29 12:00:01.   " << QDateTime();
        QTest::addRow("empty") << "" << QDateTime();
    }

    void dateTimeTextShapes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const QDateTime read = SqlDialect::readDateTime(text);
        // Validity is compared first, so a shape that is wrongly accepted or wrongly refused fails
        // here. The value is compared only where one is expected.
        QCOMPARE(read.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(read, expected);
    }

    // The connection string goes through the ODBC driver manager and FreeTDS for real: a closed port is a
    // prompt, silent failure with the driver's text, not a hang or a login dialog.
    void sqlServerUnreachableFailsPromptly()
    {
        // The plugin may be absent from a Qt installation, and connectTo would then fail for a
        // reason this test is not about.
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
            QSKIP("Qt's ODBC driver is not installed");
        DatabaseSettings settings = DatabaseSettings::parse("[Database]\nDriver=sqlserver\nDatabaseUserName=sa\n"
                                                            "DatabasePassword=x\n");
        TDatabaseConnection connection(settings);
        QElapsedTimer timer;
        timer.start();
        QString error;
        // Port 1 on the loopback address normally has no listener, so the connection is refused at
        // once and no outside network is needed. The comma is the SQL Server way of writing a
        // port.
        QVERIFY(!connection.connectTo(QStringLiteral("127.0.0.1,1"), settings.password, &error));
        QVERIFY(!connection.isConnected());
        QVERIFY(!error.isEmpty());
        // elapsed() counts milliseconds, hence the factor 1000. The 5 seconds on top of the
        // connection timeout leave room for loading the driver on a slow machine.
        QVERIFY2(timer.elapsed() < (TDatabaseConnection::ConnectTimeoutSeconds + 5) * 1000, qPrintable(error));
    }

    // Runs only with a SQL Server that has the schema: VONTEL_TEST_SQLSERVER_DSN is the server as typed in the
    // server box, with VONTEL_TEST_SQLSERVER_USER, _PASSWORD and optionally _ODBC_DRIVER. It touches only rows
    // it writes itself.
    void liveSqlServer()
    {
        const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString server = env.value(QStringLiteral("VONTEL_TEST_SQLSERVER_DSN"));
        if (server.isEmpty())
            QSKIP("VONTEL_TEST_SQLSERVER_DSN not set");
        // The settings are filled by hand here and not parsed from text, so driver and driverName
        // must both be set and agree.
        DatabaseSettings settings;
        settings.driver = DatabaseDriver::SqlServer;
        settings.driverName = QStringLiteral("sqlserver");
        settings.userName = env.value(QStringLiteral("VONTEL_TEST_SQLSERVER_USER"));
        settings.password = env.value(QStringLiteral("VONTEL_TEST_SQLSERVER_PASSWORD"));
        settings.odbcDriver = env.value(QStringLiteral("VONTEL_TEST_SQLSERVER_ODBC_DRIVER"), QStringLiteral("FreeTDS"));
        TDatabaseConnection connection(settings);
        QString error;
        QVERIFY2(connection.connectTo(server, settings.password, &error), qPrintable(error));

        // A random 32-bit number has at most 10 digits, so the marker has at most 12 + 10 = 22
        // characters. The longest suffix added below, " D'Ávila", has 8, which makes 30, the
        // length passed to AnsiText::fit.
        const QString marker = QStringLiteral("vontel-test-%1").arg(QRandomGenerator::global()->generate());
        TContactsQuery contacts(connection);
        // Set before open(), so that the query returns only rows carrying this run's marker,
        // however many contacts the server holds.
        QVERIFY2(contacts.setFilterText(marker, &error), qPrintable(error));
        QVERIFY2(contacts.open(&error), qPrintable(error));
        // The apostrophe would end a quoted literal if the name were written into the statement.
        // The optional is empty when the insert fails and otherwise holds the new key, which the
        // update uses.
        const std::optional<qint64> contact = contacts.appendContact(marker + QStringLiteral(" D'Ávila"), "1", &error);
        QVERIFY2(contact, qPrintable(error));
        QVERIFY2(contacts.updateContact(*contact, marker + QStringLiteral(" Ł"), "2", &error), qPrintable(error));
        QVERIFY(contacts.open(&error));
        // One row, not two: the update changed the contact in place. It is also the current row
        // that deleteCurrent removes below.
        QCOMPARE(contacts.rows().size(), 1);
        // Ł is not in Windows-1252, so the expected text is passed through AnsiText::fit instead
        // of being compared as typed.
        QCOMPARE(contacts.current()->descricao, AnsiText::fit(marker + QStringLiteral(" Ł"), 30));
        QVERIFY2(contacts.deleteCurrent(&error), qPrintable(error));

        THistoryQuery history(connection, HistoryTable::Placed);
        const QDateTime now = QDateTime::currentDateTime();
        const std::optional<qint64> call = history.appendCall(marker, now, "3003", &error);
        QVERIFY2(call, qPrintable(error));
        QVERIFY2(history.writeEnd(*call, now.addSecs(5), &error), qPrintable(error));
        // The login picks the rows that open() reads, so it has to be set first. It is fitted to
        // 30 characters here, while appendCall was given the marker as it is.
        history.setLogin(AnsiText::fit(marker, 30));
        QVERIFY2(history.open(&error), qPrintable(error));
        // locate() finds the call by its key; the lines after it read and delete the current row,
        // so they depend on it having succeeded.
        QVERIFY(history.locate(*call));
        QVERIFY(history.current()->fim.isValid());
        QVERIFY2(history.deleteCurrent(&error), qPrintable(error));

        // A server set up before missed calls were kept has no table for them; the question works either way.
        TMissedCallsQuery missed(connection);
        // Two answers in one: an empty optional means that the question itself failed, while a
        // held false means that the table is absent, which is not an error here.
        const std::optional<bool> hasMissedTable = missed.tableExists(&error);
        QVERIFY2(hasMissedTable, qPrintable(error));
        if (*hasMissedTable) {
            // The address mixes double quotes, angle brackets and an accented letter, and must
            // come back exactly as it was written.
            const std::optional<qint64> key =
                missed.appendCall(marker, now, "3003", QStringLiteral("\"Zé\" <sip:3003@pbx>"), "recusada", &error);
            QVERIFY2(key, qPrintable(error));
            missed.setLogin(AnsiText::fit(marker, 30));
            QVERIFY2(missed.open(&error), qPrintable(error));
            QVERIFY(missed.locate(*key));
            QCOMPARE(missed.current()->endereco, QStringLiteral("\"Zé\" <sip:3003@pbx>"));
            QCOMPARE(missed.current()->motivo, QStringLiteral("recusada"));
            QVERIFY2(missed.deleteCurrent(&error), qPrintable(error));
        }
    }
};

// Supplies main(). The .moc file has to be included after it because the Q_OBJECT class is defined
// in this .cpp and not in a header.
QTEST_MAIN(TestDataSql)
#include "tst_data_sql.moc"
