// A workstation's statements kept prepared on its PostgreSQL session (one round trip a use instead of three), and
// what may happen to them between two uses; on SQLite, which keeps none, the same lists must behave alike.
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "tests/data/DataTestBackend.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Login = QStringLiteral("op1");

enum class Between
{
    Nothing,
    ColumnAdded,   // "cached plan must not change result type" for a kept SELECT *
    Reconnected,   // a new session, which holds none of the old one's statements
    AllDeallocated // what a pooler's reset query (DISCARD ALL) does to a session
};

// The table's owner: the fixture's superuser over its socket folder on PostgreSQL, the file itself on SQLite.
void execAsOwner(const DataTestBackend::Database& database, const QString& statement)
{
    const QString name = QStringLiteral("owner");
    {
        QSqlDatabase db;
        if (DataTestBackend::isPostgreSql()) {
            QFile stateFile(qEnvironmentVariable("VONTEL_TEST_PG_STATE"));
            QVERIFY(stateFile.open(QIODevice::ReadOnly));
            QString work, port;
            for (const QByteArray& line : stateFile.readAll().split('\n')) {
                if (line.startsWith("work="))
                    work = QString::fromUtf8(line.mid(5));
                else if (line.startsWith("port="))
                    port = QString::fromUtf8(line.mid(5));
            }
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(work);
            db.setPort(port.toInt());
            db.setUserName(QStringLiteral("postgres"));
            db.setDatabaseName(TDatabaseConnection::DatabaseName);
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        } else {
            db = DataTestBackend::openDirect(database, name);
        }
        QSqlQuery query(db);
        QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }
    DataTestBackend::closeDirect(name);
}

int sessionStatements(TDatabaseConnection& connection)
{
    QSqlQuery query(connection.database());
    if (!query.exec(QStringLiteral("SELECT count(*) FROM pg_prepared_statements")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace

class TestDataKeptStatements : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;
    DataTestBackend::Database m_database;
    bool m_columnAdded = false;

private slots:
    void initTestCase() { qInfo() << "backend:" << DataTestBackend::name(); }
    void init() { m_database = DataTestBackend::prepare(m_temp.path()); }
    // The fixture's database is shared by every data test: a failed case must not leave its column behind.
    void cleanup()
    {
        if (m_columnAdded)
            execAsOwner(m_database, QStringLiteral("ALTER TABLE LIGACOES_RECEBIDAS DROP COLUMN EXTRA"));
        m_columnAdded = false;
    }

    // Calls written and reloaded over and over cost one prepared statement each on the session, not one per use.
    void reloadsKeepOneStatementEach()
    {
        if (!DataTestBackend::isPostgreSql())
            QSKIP("only PostgreSQL keeps statements on the session");
        TDatabaseConnection connection(m_database.settings);
        THistoryQuery list(connection, HistoryTable::Received);
        QString error;
        QVERIFY2(connection.connectTo(m_database.server, m_database.settings.password, &error), qPrintable(error));
        list.setLogin(Login);
        const QDateTime start(QDate(2026, 12, 16), QTime(9, 0));
        for (int call = 0; call < 5; ++call) {
            const std::optional<qint64> key =
                list.appendCall(Login, start.addSecs(60 * call), QStringLiteral("1199%1").arg(call), &error);
            QVERIFY2(key, qPrintable(error));
            QVERIFY2(list.writeEnd(*key, start.addSecs(60 * call + 30), &error), qPrintable(error));
            QVERIFY2(list.open(&error), qPrintable(error));
            QCOMPARE(list.rows().size(), call + 1);
            QCOMPARE(list.rows().first().ligacao, *key);
            QCOMPARE(list.rows().first().fim, start.addSecs(60 * call + 30));
        }
        // Insert, end, select.
        QCOMPARE(sessionStatements(connection), 3);
        connection.disconnect();
        QVERIFY2(connection.ensureConnected(&error), qPrintable(error));
        QCOMPARE(sessionStatements(connection), 0);
    }

    void reloadAfter_data()
    {
        QTest::addColumn<Between>("between");
        QTest::addRow("nothing") << Between::Nothing;
        QTest::addRow("a column added to the table") << Between::ColumnAdded;
        QTest::addRow("a new session") << Between::Reconnected;
        QTest::addRow("the session's statements deallocated") << Between::AllDeallocated;
    }

    // Whatever happened to the session's statements, the next reload and the next call's row work at once.
    void reloadAfter()
    {
        QFETCH(Between, between);
        if (between == Between::AllDeallocated && !DataTestBackend::isPostgreSql())
            QSKIP("SQLite keeps no statements");
        // Qt 6.4's SQLite driver crashes reading a SELECT * that another connection's ALTER TABLE widened since this
        // connection last read the schema, kept statement or not; the program never alters its tables.
        if (between == Between::ColumnAdded && !DataTestBackend::isPostgreSql())
            QSKIP("Qt's SQLite driver cannot take a table widened under its connection");
        TDatabaseConnection connection(m_database.settings);
        THistoryQuery list(connection, HistoryTable::Received);
        QString error;
        QVERIFY2(connection.connectTo(m_database.server, m_database.settings.password, &error), qPrintable(error));
        const QDateTime at(QDate(2026, 12, 16), QTime(9, 0));
        const std::optional<qint64> first = list.appendCall(Login, at, QStringLiteral("111"), &error);
        QVERIFY2(first, qPrintable(error));
        list.setLogin(Login);
        QVERIFY2(list.open(&error), qPrintable(error));

        switch (between) {
        case Between::Nothing:
            break;
        case Between::ColumnAdded:
            execAsOwner(m_database, QStringLiteral("ALTER TABLE LIGACOES_RECEBIDAS ADD COLUMN EXTRA INTEGER"));
            m_columnAdded = true;
            break;
        case Between::Reconnected:
            connection.disconnect();
            break;
        case Between::AllDeallocated: {
            QSqlQuery query(connection.database());
            QVERIFY2(query.exec(QStringLiteral("DEALLOCATE ALL")), qPrintable(query.lastError().text()));
            break;
        }
        }

        QVERIFY2(list.open(&error), qPrintable(error));
        QCOMPARE(list.rows().size(), 1);
        QCOMPARE(list.rows().first().ligacao, *first);
        const std::optional<qint64> second = list.appendCall(Login, at.addSecs(60), QStringLiteral("222"), &error);
        QVERIFY2(second, qPrintable(error));
        QVERIFY2(list.writeEnd(*second, at.addSecs(90), &error), qPrintable(error));
        QVERIFY2(list.open(&error), qPrintable(error));
        QCOMPARE(list.rows().size(), 2);
        QCOMPARE(list.rows().first().numero, QStringLiteral("222"));
        QCOMPARE(list.rows().first().fim, at.addSecs(90));
    }
};

QTEST_GUILESS_MAIN(TestDataKeptStatements)
#include "tst_data_kept_statements.moc"
