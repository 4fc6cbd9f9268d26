// The first start of an installed program: the fixed tree, the ring and, when no server backend is configured,
// the embedded SQLite database with the server-name file pointing at it; an administrator's files stay as they are.
#include "core/LocalFiles.h"
#include "core/VontelPaths.h"
#include "data/EmbeddedDefault.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every schema object's SQL, in name order, and how many contacts the database holds.
struct DatabaseShape
{
    QStringList objects;
    int contacts = -1;
};

DatabaseShape shapeOf(const QString& file)
{
    DatabaseShape shape;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shape"));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT type || ' ' || name || ': ' || sql FROM sqlite_master "
                                      "WHERE name NOT LIKE 'sqlite_%' ORDER BY name"));
            while (query.next())
                shape.objects.append(query.value(0).toString());
            query.exec(QStringLiteral("SELECT COUNT(*) FROM CONTATOS"));
            if (query.next())
                shape.contacts = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("shape"));
    return shape;
}

// A table's rows as "DATA_HORA|LOGIN|NUMERO", in key order.
QStringList rowsOf(const QString& file, const QString& table)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("rows"));
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT DATA_HORA, LOGIN, NUMERO FROM %1 ORDER BY LIGACAO").arg(table));
            while (query.next()) {
                const QStringList values{query.value(0).toString(), query.value(1).toString(),
                                         query.value(2).toString()};
                rows.append(values.join(QLatin1Char('|')));
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rows"));
    return rows;
}

} // namespace

class TestEmbeddedDefault : public QObject
{
    Q_OBJECT

private slots:
    // The database holds exactly what sqlite3 makes of the schema script, and the ring is the shipped one.
    void firstStartMakesTheWholeDefault()
    {
        QTemporaryDir temp;
        const VontelPaths paths(temp.path() + QStringLiteral("/tqz"));
        EmbeddedDefault::prepare(paths);

        QVERIFY(QFileInfo(paths.entranteFolder()).isDir());
        const QString db = paths.vontelFolder() + QStringLiteral("/contatos.db");
        QCOMPARE(EmbeddedDefault::databaseFile(paths), db);
        QCOMPARE(readAll(paths.serverNameFile()), db.toUtf8() + "\r\n");

        const QString reference = temp.path() + QStringLiteral("/reference.db");
        QProcess sqlite3;
        sqlite3.setStandardInputFile(QStringLiteral(VONTEL_SOURCE_DIR "/schema/sqlite.sql"));
        sqlite3.start(QStringLiteral("sqlite3"), {QStringLiteral("-bail"), reference});
        QVERIFY(sqlite3.waitForFinished(30000));
        QCOMPARE(sqlite3.exitCode(), 0);
        const DatabaseShape made = shapeOf(db);
        QCOMPARE(made.objects.size(), 8);
        QCOMPARE(made.objects, shapeOf(reference).objects);
        QCOMPARE(made.contacts, 0);

        const QByteArray ring = readAll(paths.ringFile());
        QCOMPARE(ring, readAll(QStringLiteral(VONTEL_SOURCE_DIR "/app/resources/ring.wav")));
        QVERIFY(ring.startsWith("RIFF") && ring.mid(8, 4) == "WAVE");
        QVERIFY(QFileInfo(paths.ringFile()).isWritable());
        QVERIFY(QDir(paths.vontelFolder()).entryList({QStringLiteral(".contatos.*")}, QDir::Files | QDir::Hidden)
                    .isEmpty());
    }

    // What an administrator or an earlier start left decides; a null text is a file that is not there.
    void existingFilesDecide_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QByteArray>("serverName");
        QTest::addColumn<bool>("made");

        QTest::newRow("server name given") << QByteArray() << QByteArray("db.example\r\n") << false;
        QTest::newRow("empty server name") << QByteArray() << QByteArray("\r\n") << false;
        QTest::newRow("postgresql") << QByteArray("[Database]\nDriver=postgresql\n") << QByteArray() << false;
        QTest::newRow("sql server") << QByteArray("[database]\r\ndriver = SqlServer\r\n") << QByteArray() << false;
        QTest::newRow("unknown driver") << QByteArray("[Database]\nDriver=mysql\n") << QByteArray() << false;
        QTest::newRow("sqlite with credentials")
            << QByteArray("[Database]\nDriver=SQLite\nDatabaseUserName=op\n") << QByteArray() << true;
        QTest::newRow("ini without a driver") << QByteArray("[Database]\nDatabaseUserName=op\n") << QByteArray()
                                              << true;
        QTest::newRow("sqlite and a server name")
            << QByteArray("[Database]\nDriver=sqlite\n") << QByteArray("/srv/contatos.db\r\n") << false;
    }

    void existingFilesDecide()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QByteArray, serverName);
        QFETCH(bool, made);
        QTemporaryDir temp;
        const VontelPaths paths(temp.path() + QStringLiteral("/tqz"));
        if (!ini.isNull())
            writeAll(paths.databaseIniFile(), ini);
        if (!serverName.isNull())
            writeAll(paths.serverNameFile(), serverName);

        EmbeddedDefault::prepare(paths);

        const QString db = EmbeddedDefault::databaseFile(paths);
        QCOMPARE(QFile::exists(db), made);
        QCOMPARE(QFile::exists(paths.databaseIniFile()), !ini.isNull());
        QCOMPARE(readAll(paths.databaseIniFile()), ini);
        QCOMPARE(readAll(paths.serverNameFile()), made ? db.toUtf8() + "\r\n" : serverName);
        // The folders and the ring come whatever the backend.
        QVERIFY(QFileInfo(paths.entranteFolder()).isDir());
        QVERIFY(QFile::exists(paths.ringFile()));
    }

    // A later start, or a database and ring an operator already had, keep their contents.
    void existingDatabaseAndRingAreKept()
    {
        QTemporaryDir temp;
        const VontelPaths paths(temp.path() + QStringLiteral("/tqz"));
        EmbeddedDefault::prepare(paths);
        const QString db = EmbeddedDefault::databaseFile(paths);
        {
            QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("w"));
            connection.setDatabaseName(db);
            QVERIFY(connection.open());
            QSqlQuery query(connection);
            QVERIFY(query.exec(QStringLiteral("INSERT INTO CONTATOS (DESCRICAO, NUMERO) VALUES ('Ana', '1')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("w"));
        writeAll(paths.ringFile(), "my own ring");

        EmbeddedDefault::prepare(paths);
        QCOMPARE(shapeOf(db).contacts, 1);
        QCOMPARE(readAll(paths.ringFile()), QByteArray("my own ring"));

        // Without the server-name file the database that is there is pointed at again, not made anew.
        QVERIFY(QFile::remove(paths.serverNameFile()));
        EmbeddedDefault::prepare(paths);
        QCOMPARE(shapeOf(db).contacts, 1);
        QCOMPARE(LocalFiles::readFirstLine(paths.serverNameFile()), db);
    }

    // An embedded database made before missed calls were kept gets their table and index at the next start, as the
    // script makes them, with every row it holds kept. A SQLite file the server-name file names elsewhere (a shared
    // one) is a server: it is left as it is.
    void anEarlierEmbeddedDatabaseGetsTheMissedCallsTable()
    {
        QTemporaryDir temp;
        const VontelPaths paths(temp.path() + QStringLiteral("/tqz"));
        EmbeddedDefault::prepare(paths);
        const QString db = EmbeddedDefault::databaseFile(paths);
        const QStringList complete = shapeOf(db).objects;
        const QString shared = temp.path() + QStringLiteral("/shared.db");
        QVERIFY(QFile::copy(db, shared));
        for (const QString& file : {db, shared}) {
            QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("w"));
            connection.setDatabaseName(file);
            QVERIFY(connection.open());
            QSqlQuery query(connection);
            QVERIFY(query.exec(QStringLiteral("DROP TABLE LIGACOES_PERDIDAS")));
            QVERIFY(query.exec(QStringLiteral("INSERT INTO CONTATOS (DESCRICAO, NUMERO) VALUES ('Ana', '1')")));
            QVERIFY(query.exec(QStringLiteral("INSERT INTO LIGACOES_RECEBIDAS (DATA_HORA, LOGIN, NUMERO, FIM) "
                                              "VALUES ('2026-03-02 09:15:02.120', 'op1', '2001', NULL)")));
            query.finish();
            connection.close();
            connection = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("w"));
        }
        const DatabaseShape earlier = shapeOf(db);
        QCOMPARE(earlier.objects.size(), complete.size() - 2);

        EmbeddedDefault::prepare(paths);
        const DatabaseShape upgraded = shapeOf(db);
        QCOMPARE(upgraded.objects, complete);
        QCOMPARE(upgraded.contacts, 1);
        QCOMPARE(rowsOf(db, QStringLiteral("LIGACOES_RECEBIDAS")),
                 QStringList{QStringLiteral("2026-03-02 09:15:02.120|op1|2001")});
        // A later start finds nothing to add.
        EmbeddedDefault::prepare(paths);
        QCOMPARE(shapeOf(db).objects, complete);

        LocalFiles::writeLine(paths.serverNameFile(), shared);
        QVERIFY(QFile::remove(db));
        EmbeddedDefault::prepare(paths);
        QCOMPARE(shapeOf(shared).objects, earlier.objects);
        QVERIFY(!QFile::exists(db));
    }
};

QTEST_GUILESS_MAIN(TestEmbeddedDefault)
#include "tst_embedded_default.moc"
