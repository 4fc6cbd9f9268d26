// The connection and the lists without a window, on the backend chosen by VONTEL_TEST_BACKEND: several
// workstations on one database, the history order and its index, failures.
#include "data/TContactsQuery.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "tests/data/DataTestBackend.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One workstation: a connection with its lists, connected to the test database.
struct Workstation
{
    TDatabaseConnection connection;
    TContactsQuery contacts{connection};
    THistoryQuery received{connection, HistoryTable::Received};
    THistoryQuery placed{connection, HistoryTable::Placed};

    explicit Workstation(const DataTestBackend::Database& database) : connection(database.settings)
    {
        QString error;
        if (!connection.connectTo(database.server, database.settings.password, &error))
            qFatal("%s", qPrintable(error));
    }
};

} // namespace

class TestDataLists : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;
    DataTestBackend::Database m_database;

private slots:
    void initTestCase() { qInfo() << "backend:" << DataTestBackend::name(); }
    void init() { m_database = DataTestBackend::prepare(m_temp.path()); }

    void tables_data()
    {
        QTest::addColumn<HistoryTable>("table");
        QTest::addRow("received") << HistoryTable::Received;
        QTest::addRow("placed") << HistoryTable::Placed;
    }

    // Two workstations write a call for the same login at the same instant: each insert hands back its own
    // row's key, and FIM written by key lands on the right row.
    void sameLoginSameSecondGetTheirOwnKeys_data() { tables_data(); }
    void sameLoginSameSecondGetTheirOwnKeys()
    {
        QFETCH(HistoryTable, table);
        Workstation a(m_database);
        Workstation b(m_database);
        THistoryQuery& listA = table == HistoryTable::Received ? a.received : a.placed;
        THistoryQuery& listB = table == HistoryTable::Received ? b.received : b.placed;
        const QDateTime now = QDateTime(QDate(2026, 12, 16), QTime(10, 30, 15));
        QString error;
        const std::optional<qint64> keyA = listA.appendCall(QStringLiteral("op1"), now, QStringLiteral("111"), &error);
        const std::optional<qint64> keyB = listB.appendCall(QStringLiteral("op1"), now, QStringLiteral("222"), &error);
        QVERIFY2(keyA && keyB, qPrintable(error));
        QVERIFY(*keyA != *keyB);

        QVERIFY(listA.writeEnd(*keyA, now.addSecs(30), &error));
        listB.setLogin(QStringLiteral("op1"));
        QVERIFY(listB.open(&error));
        QCOMPARE(listB.rows().size(), 2);
        for (const HistoryRow& row : listB.rows()) {
            QCOMPARE(row.numero, row.ligacao == *keyA ? QStringLiteral("111") : QStringLiteral("222"));
            QCOMPARE(row.fim.isValid(), row.ligacao == *keyA);
            QCOMPARE(row.dataHora, now);
        }
        // Same instant: the newer key comes first.
        QCOMPARE(listB.rows().first().ligacao, qMax(*keyA, *keyB));
    }

    void writeEndNeedsExactlyOneRow()
    {
        Workstation w(m_database);
        QString error;
        QVERIFY(!w.placed.writeEnd(424242, QDateTime::currentDateTime(), &error));
        QVERIFY(!error.isEmpty());
    }

    // A deleted key never comes back: keys name recording files.
    void keysAreNotReused()
    {
        Workstation w(m_database);
        QString error;
        const qint64 first = *w.received.appendCall("op1", QDateTime::currentDateTime(), "1", &error);
        w.received.setLogin("op1");
        QVERIFY(w.received.open(&error));
        QVERIFY(w.received.deleteCurrent(&error));
        const qint64 second = *w.received.appendCall("op1", QDateTime::currentDateTime(), "2", &error);
        QVERIFY(second > first);
    }

    // Every operator finds the calls stored for him: a login longer than the column or with characters outside
    // Windows-1252 is stored and filtered as the same fitted text, and the empty login (no registrar user) is a
    // login like any other, which also finds rows older builds stored with a NULL LOGIN.
    void everyLoginFindsItsOwnCalls_data()
    {
        QTest::addColumn<HistoryTable>("table");
        QTest::addColumn<QString>("login");
        for (const HistoryTable table : {HistoryTable::Received, HistoryTable::Placed}) {
            const char* name = table == HistoryTable::Received ? "received" : "placed";
            QTest::addRow("%s, plain", name) << table << QStringLiteral("op1");
            QTest::addRow("%s, empty", name) << table << QString();
            QTest::addRow("%s, 40 characters", name) << table << QStringLiteral("operadora.de.atendimento.noturno.filial9");
            QTest::addRow("%s, outside Windows-1252", name) << table << QStringLiteral("atendente-\u6771\u4eac-\u0141\u00f3d\u017a");
        }
    }
    void everyLoginFindsItsOwnCalls()
    {
        QFETCH(HistoryTable, table);
        QFETCH(QString, login);
        Workstation w(m_database);
        THistoryQuery& list = table == HistoryTable::Received ? w.received : w.placed;
        QString error;
        const std::optional<qint64> key = list.appendCall(login, QDateTime::currentDateTime(), QStringLiteral("2001"), &error);
        QVERIFY2(key, qPrintable(error));
        // Another operator's call, whose login the fitted one must not match.
        QVERIFY(list.appendCall(QStringLiteral("op2"), QDateTime::currentDateTime(), QStringLiteral("2002"), &error));
        if (login.isEmpty()) {
            QSqlQuery older(w.connection.database());
            QVERIFY2(older.exec(QStringLiteral("INSERT INTO %1 (DATA_HORA, LOGIN, NUMERO) VALUES ('2020-01-02 03:04:05', NULL, '1999')")
                                    .arg(SqlDialect::tableName(table))),
                     qPrintable(older.lastError().text()));
        }
        list.setLogin(login);
        QVERIFY2(list.open(&error), qPrintable(error));
        QStringList numbers;
        for (const HistoryRow& row : list.rows())
            numbers.append(row.numero);
        QVERIFY2(list.locate(*key), qPrintable(numbers.join(QLatin1Char(','))));
        QVERIFY(!numbers.contains(QStringLiteral("2002")));
        QCOMPARE(numbers.size(), login.isEmpty() ? 2 : 1);
        QVERIFY(!THistoryQuery::storedLogin(login).isNull());
        // An empty number (caller digits of a name without digits) is an empty text too, never NULL.
        QVERIFY(list.appendCall(login, QDateTime::currentDateTime(), QString(), &error));
        QSqlQuery nulls(w.connection.database());
        QVERIFY(nulls.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE NUMERO IS NULL").arg(SqlDialect::tableName(table))));
        QVERIFY(nulls.next());
        QCOMPARE(nulls.value(0).toInt(), 0);
        QVERIFY(THistoryQuery::storedLogin(login).size() <= THistoryQuery::LoginLength);
    }

    // A statement that runs too long is ended by the server, not waited on for ever by the phone.
    void statementsTimeOut()
    {
        if (!DataTestBackend::isPostgreSql())
            QSKIP("SQLite waits for a lock at most its busy time-out, which the connect sets");
        Workstation w(m_database);
        QSqlQuery query(w.connection.database());
        QVERIFY(query.exec(QStringLiteral("SHOW statement_timeout")) && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("%1s").arg(TDatabaseConnection::StatementTimeoutSeconds));
    }

    // The 200 newest calls of a login come from the index, without a sort of the login's rows.
    void historySelectUsesTheIndex_data() { tables_data(); }
    void historySelectUsesTheIndex()
    {
        QFETCH(HistoryTable, table);
        Workstation w(m_database);
        QSqlQuery query(w.connection.database());
        const QString select = SqlDialect::historyStatement(w.connection.dialect().historySelect, table);
        QString plan;
        if (DataTestBackend::isPostgreSql()) {
            // PostgreSQL cannot prepare an EXPLAIN; the test's own constant goes in as text. Without a sequential
            // or bitmap scan to fall back on, the planner shows whether the index alone can serve the select.
            QVERIFY(query.exec(QStringLiteral("SET enable_seqscan = off")));
            QVERIFY(query.exec(QStringLiteral("SET enable_bitmapscan = off")));
            QVERIFY2(query.exec(QStringLiteral("EXPLAIN ") + QString(select).replace(":LOGIN", "'op1'")),
                     qPrintable(query.lastError().text()));
        } else {
            QVERIFY(query.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + select));
            query.bindValue(QStringLiteral(":LOGIN"), QStringLiteral("op1"));
            QVERIFY(query.exec());
        }
        while (query.next())
            plan += query.value(query.record().count() - 1).toString() + QLatin1Char('\n');
        if (DataTestBackend::isPostgreSql())
            QVERIFY(query.exec(QStringLiteral("RESET ALL")));
        const QString index = QStringLiteral("IX_%1_LOGIN").arg(SqlDialect::tableName(table));
        QVERIFY2(plan.contains(index, Qt::CaseInsensitive), qPrintable(plan));
        QVERIFY2(!plan.contains(QLatin1String("Sort"), Qt::CaseInsensitive) &&
                     !plan.contains(QLatin1String("TEMP B-TREE"), Qt::CaseInsensitive),
                 qPrintable(plan));
    }

    void closedListsOpenOnTheirOwnAfterADisconnect()
    {
        Workstation w(m_database);
        DataTestBackend::insertContacts(m_database, {{"Ana", "1"}});
        QString error;
        QVERIFY(w.contacts.open(&error));
        w.connection.disconnect();
        QVERIFY(!w.contacts.isOpen());
        QVERIFY2(w.contacts.open(&error), qPrintable(error));
        QCOMPARE(w.contacts.rows().size(), 1);
    }

    // A link the server dropped is noticed at the failed statement; the next open connects again.
    void aDroppedLinkIsReconnectedOnTheNextOpen()
    {
        if (!DataTestBackend::isPostgreSql())
            QSKIP("an embedded database has no link to drop");
        Workstation w(m_database);
        QString error;
        QVERIFY(w.contacts.open(&error));
        DataTestBackend::breakContacts(m_database);
        QVERIFY(!w.contacts.open(&error));
        QVERIFY(!w.connection.isConnected());
        QVERIFY2(w.contacts.open(&error), qPrintable(error));
    }

    void aMissingDatabaseFileIsAFailedConnectAndIsNotCreated()
    {
        DatabaseSettings settings;
        TDatabaseConnection connection(settings);
        const QString missing = m_temp.path() + QStringLiteral("/nao-existe.db");
        QString error;
        QVERIFY(!connection.connectTo(missing, QString(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(missing));
        QVERIFY(!connection.isConnected());

        QFile junk(m_temp.path() + QStringLiteral("/junk.db"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        QVERIFY(!connection.connectTo(junk.fileName(), QString(), &error));
        QVERIFY(!connection.isConnected());
    }

    void unreachableServerFailsWithinTheTimeOut()
    {
        if (!DataTestBackend::isPostgreSql())
            QSKIP("needs a server");
        TDatabaseConnection connection(m_database.settings);
        QElapsedTimer timer;
        timer.start();
        QString error;
        QVERIFY(!connection.connectTo(QStringLiteral("127.0.0.1:1"), m_database.settings.password, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(timer.elapsed() < (TDatabaseConnection::ConnectTimeoutSeconds + 2) * 1000);
    }

    void ensureConnectedReusesTheLastValues()
    {
        Workstation w(m_database);
        w.connection.disconnect();
        QString error;
        QVERIFY2(w.connection.ensureConnected(&error), qPrintable(error));
        w.connection.disconnect();
        w.connection.clearServer();
        QVERIFY(!w.connection.ensureConnected(&error));
    }
};

QTEST_MAIN(TestDataLists)
#include "tst_data_lists.moc"
