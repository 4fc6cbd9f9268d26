// Missed calls: the rows the call logic writes, the server set up before they were kept, the rows kept on the
// workstation while the database is away, and the tab that lists them; on the backend chosen by VONTEL_TEST_BACKEND.
#include "data/PendingRows.h"
#include "data/SqlDialect.h"
#include "data/TCallHistory.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "data/TMissedCalls.h"
#include "data/TMissedCallsQuery.h"
#include "data/TMissedCallsTab.h"
#include "tests/data/DataTestBackend.h"
#include "tests/support/ScriptedKestPhone.h"
#include "widgets/MessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

using DataTestBackend::StoredMissedCall;

// The call log of one workstation on the test's database, its operator op1, as the window makes it.
struct Workstation
{
    // The members are in dependency order: paths is initialized from temp, and missed is built on
    // history and connection. C++ destroys members in reverse, so missed goes before history,
    // history before connection, and the temporary folder is removed last.
    QTemporaryDir temp;
    VontelPaths paths{temp.path() + QStringLiteral("/tqz")};
    DataTestBackend::Database database;
    std::unique_ptr<TDatabaseConnection> connection;
    std::unique_ptr<TCallHistory> history;
    std::unique_ptr<TMissedCalls> missed;
    ScriptedKestPhone engine;

    // A failed connect throws, so no test body runs on a half-built Workstation; a QVERIFY here
    // would only return from the constructor and let the test go on. The login source set below
    // captures this, so the object has to stay where it was built.
    Workstation()
    {
        // Runs before prepare and before a test writes a file through paths: QFile creates files
        // but not missing folders, while mkpath makes the parents too.
        QDir().mkpath(paths.vontelFolder());
        database = DataTestBackend::prepare(paths.topFolder());
        connection = std::make_unique<TDatabaseConnection>(database.settings);
        QString error;
        if (!connection->connectTo(database.server, database.settings.password, &error))
            throw std::runtime_error(error.toStdString());
        history = std::make_unique<TCallHistory>(*connection, paths);
        // Connecting alone is not enough: with an empty server name Record writes nothing, even
        // over an open connection, as noServerNameWritesNothing shows.
        history->setServerName(database.server);
        engine.config.values[QStringLiteral("RegUser")] = QStringLiteral("op1");
        // A function rather than a fixed text, so the login is read from the engine's
        // configuration when it is needed. A test may change RegUser after construction and the
        // next missed call is stored for the new operator.
        history->setLoginSource([this] { return engine.config.OperatorLogin(); });
        missed = std::make_unique<TMissedCalls>(*connection, *history, paths);
    }

    // The missed-calls tab, attached as the window attaches it.
    std::unique_ptr<TMissedCallsTab> tab()
    {
        // The tab is tied to this Workstation's history, missed calls and engine, so it must be
        // destroyed first. The tests get that by declaring the tab after w.
        auto made = std::make_unique<TMissedCallsTab>();
        made->attach(*history, *missed, [this] { return &engine; });
        return made;
    }

    // Opens a new PendingRows on the file at each call, so the checks see what is on disk and not
    // a list that the tested objects hold in memory.
    QList<PendingRows::Entry> pending() const { return PendingRows(paths.pendingRowsFile()).entries(); }
};

// What the grid shows in a row, column by column.
QStringList shownRow(const QTableView* grid, int row)
{
    // data() without a role asks for Qt::DisplayRole, so these are the texts the view paints, in
    // the model's column order.
    QStringList texts;
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        texts.append(grid->model()->index(row, column).data().toString());
    return texts;
}

// Must follow the grid's four columns in order: time, number, address, reason. The key and the
// login are left out because the grid has no column for them. The time goes through dateTimeText,
// so the comparison is on the shown text.
QStringList rowTexts(const StoredMissedCall& call)
{
    return {THistoryQuery::dateTimeText(call.dataHora), call.numero, call.endereco, call.motivo};
}

// Missed calls written behind the program's back, as other workstations would.
void insertMissedCalls(const DataTestBackend::Database& database, const QList<StoredMissedCall>& calls)
{
    // Qt wants no QSqlDatabase or QSqlQuery handle left when a named connection is closed and
    // removed. Both handles therefore live in the inner block and are gone by the time closeDirect
    // gets the name.
    const QString name = QStringLiteral("seed");
    {
        QSqlDatabase db = DataTestBackend::openDirect(database, name);
        const SqlDialect& sql = SqlDialect::of(database.settings.driver);
        QSqlQuery query(db);
        // Prepared once and executed for each call; every round binds all five placeholders anew.
        // The key is not among them: the database assigns it, and the ligacao in the passed rows
        // is ignored.
        query.prepare(sql.missedInsert);
        for (const StoredMissedCall& call : calls) {
            query.bindValue(QStringLiteral(":DATA_HORA"), sql.dateTimeValue(call.dataHora));
            query.bindValue(QStringLiteral(":LOGIN"), call.login);
            query.bindValue(QStringLiteral(":NUMERO"), call.numero);
            query.bindValue(QStringLiteral(":ENDERECO"), call.endereco);
            query.bindValue(QStringLiteral(":MOTIVO"), call.motivo);
            // Ends the whole program on a failed insert. A QVERIFY in this helper would only
            // return from the helper, and the calling test would go on with rows missing.
            if (!query.exec())
                qFatal("%s", qPrintable(query.lastError().text()));
            // Releases the result of this execution but keeps the statement prepared for the next
            // round's values.
            query.finish();
        }
    }
    DataTestBackend::closeDirect(name);
}

// A caller's display name and address as a hostile peer may send them: quotes, markup, 1,000 characters.
QString hostileAddress()
{
    // One piece is 68 characters, so the loop stops after 15 pieces at 1020 and the cut to 1000
    // drops just the last sip part. The first 255 characters, which the test expects to be stored,
    // are three whole pieces (204) and 51 characters of the fourth. The é exists in Windows-1252,
    // so only the cut changes this text.
    const QString piece = QStringLiteral("\"Zé' <b>O'Brien</b>\" <script>alert('x')</script><sip:2001@pbx;x=\"y\">");
    QString text;
    while (text.size() < 1000)
        text += piece;
    return text.left(1000);
}

} // namespace

// Each test builds its own Workstation and compares three views of the same call: the rows stored
// on the server, the entries in the pending file, and the signals and grid texts. Message boxes
// are collected on the side, and a single one fails the test, because missed calls have to be
// handled without interrupting the operator.
class TestDataMissedCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qInfo() << "backend:" << DataTestBackend::name(); }
    // Qt Test runs init and cleanup around every data row, not just every test function, so the
    // collected texts belong to one row only.
    void init()
    {
        m_errors.clear();
        MessageBoxes::setInterceptor([this](const MessageBoxes::Shown& shown) { m_errors.append(shown.text); });
    }
    void cleanup()
    {
        // Comes before the check, because a failing QVERIFY2 returns at once and would leave the
        // interceptor, which captures this object, installed.
        MessageBoxes::setInterceptor({});
        QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(QLatin1Char('\n'))));
    }

    void recordWritesTheRowAndTheTabShowsIt_data();
    void recordWritesTheRowAndTheTabShowsIt();
    void noServerNameWritesNothing();
    void aServerWithoutTheTableIsToldOnce();
    void aMissedCallDuringAnOutageIsWrittenWhenTheServerIsBack();
    void theTabListsTheOperatorsCallsNewestFirst();

private:
    // Texts of the message boxes shown since init; cleanup requires that there are none.
    QStringList m_errors;
};

// Each reason's text, the operator's login of the moment, and the caller's texts as the columns hold them: in
// Windows-1252 and cut. The grid shows exactly what was stored, markup as the characters it is.
void TestDataMissedCalls::recordWritesTheRowAndTheTabShowsIt_data()
{
    // The first three columns are what Record is given, the last three what the row must hold
    // afterwards. They differ only where a text is cut or has characters outside the code page.
    QTest::addColumn<MissedCallReason>("reason");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("motivo");
    QTest::addColumn<QString>("storedNumber");
    QTest::addColumn<QString>("storedAddress");

    const QString address = QStringLiteral("\"Ana\" <sip:2001@pbx.example>");
    // clang-format off
    QTest::addRow("caller gave up") << MissedCallReason::CallerGaveUp << "2001" << address << "desistência"
                                    << "2001" << address;
    QTest::addRow("refused") << MissedCallReason::Refused << "2001" << address << "recusada" << "2001" << address;
    QTest::addRow("lines busy") << MissedCallReason::LinesBusy << "2001" << address << "linhas ocupadas"
                                << "2001" << address;
    QTest::addRow("do not disturb") << MissedCallReason::DoNotDisturb << "2001" << address << "não perturbe"
                                    << "2001" << address;
    QTest::addRow("forwarded") << MissedCallReason::Forwarded << "2001" << address << "encaminhada" << "2001"
                               << address;
    QTest::addRow("not answered") << MissedCallReason::NotAnswered << "2001" << address << "sem resposta"
                                  << "2001" << address;
    // The number has 37 characters and the column keeps 30, so the stored text ends in "--123".
    // The quote and the SQL words must come back unchanged as plain text.
    const QString hostileNumber = QStringLiteral("0'; DROP TABLE CONTATOS; --1234567890");
    QTest::addRow("hostile caller") << MissedCallReason::NotAnswered << hostileNumber << hostileAddress()
                                    << "sem resposta" << hostileNumber.left(30) << hostileAddress().left(255);
    QTest::addRow("outside Windows-1252") << MissedCallReason::Refused << "2001\u0141" << "\"\u0141ukasz\" <sip:2001@pbx>"
                                          << "recusada" << "2001?" << "\"?ukasz\" <sip:2001@pbx>";
    // clang-format on
}

void TestDataMissedCalls::recordWritesTheRowAndTheTabShowsIt()
{
    QFETCH(MissedCallReason, reason);
    QFETCH(QString, number);
    QFETCH(QString, address);
    QFETCH(QString, motivo);
    QFETCH(QString, storedNumber);
    QFETCH(QString, storedAddress);
    Workstation w;
    const std::unique_ptr<TMissedCallsTab> tab = w.tab();
    // A QSignalSpy counts only what is emitted after it is made, so the spies have to exist before
    // Record.
    QSignalSpy appended(w.missed.get(), &TMissedCalls::rowAppended);
    QSignalSpy status(w.missed.get(), &TMissedCalls::statusLine);
    QSignalSpy kept(w.missed.get(), &TMissedCalls::keptForLater);
    // The Workstation was built and the tab attached with op1. The stored row must carry op7,
    // which shows that the login is taken at the moment of the call.
    w.engine.config.values[QStringLiteral("RegUser")] = QStringLiteral("op7");

    // Record takes no time from its caller, so the test brackets the call. The comparison below
    // also needs the milliseconds to be stored: a call at 10:00:00.400 kept as 10:00:00.000 would
    // fall before the lower bound.
    const QDateTime before = QDateTime::currentDateTime();
    w.missed->Record(number, address, reason);
    const QDateTime after = QDateTime::currentDateTime();

    const QList<StoredMissedCall> rows = DataTestBackend::storedMissedCalls(w.database);
    QCOMPARE(rows.size(), 1);
    const StoredMissedCall& row = rows.first();
    QCOMPARE(row.login, QStringLiteral("op7"));
    QCOMPARE(row.numero, storedNumber);
    QCOMPARE(row.endereco, storedAddress);
    QCOMPARE(row.motivo, motivo);
    QVERIFY2(before <= row.dataHora && row.dataHora <= after, qPrintable(row.dataHora.toString(Qt::ISODateWithMs)));
    QCOMPARE(appended.size(), 1);
    // The signal carries the key the database gave the row, then the login it was stored under.
    QCOMPARE(appended.first().at(0).toLongLong(), row.ligacao);
    QCOMPARE(appended.first().at(1).toString(), QStringLiteral("op7"));
    // With the server reachable the row goes straight to the table: nothing for the status log and
    // nothing put in the pending file.
    QCOMPARE(status.size(), 0);
    QCOMPARE(kept.size(), 0);
    QVERIFY(w.pending().isEmpty());

    // The tab took the new row in, current, and shows it as stored: plain display text only, drawn by Qt's own
    // delegate, which never reads markup.
    QTableView* grid = tab->Grid;
    // TabSheetShow was not called in this test, so the row can only have arrived through the tab's
    // reaction to the new call.
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(shownRow(grid, 0), rowTexts(row));
    QCOMPARE(grid->currentIndex().row(), 0);
    // Compares the exact class: a subclass declared with Q_OBJECT has a meta-object of its own and
    // would fail here.
    QCOMPARE(grid->itemDelegate()->metaObject(), &QStyledItemDelegate::staticMetaObject);
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        // Qt's tool tips and What's This texts switch to rich text when a string looks like
        // markup. These roles must therefore be empty, or a caller's tags could be rendered there.
        for (int role : {int(Qt::ToolTipRole), int(Qt::WhatsThisRole), int(Qt::EditRole), int(Qt::StatusTipRole)})
            QVERIFY(!grid->model()->index(0, column).data(role).isValid());
    }
}

// A workstation without a server name writes no rows, as for answered calls, and keeps nothing for later.
void TestDataMissedCalls::noServerNameWritesNothing()
{
    Workstation w;
    // The connection stays open; only the name is taken away. What keeps the row from being
    // written is thus the empty name and not a lost link.
    w.history->setServerName(QString());
    QSignalSpy appended(w.missed.get(), &TMissedCalls::rowAppended);
    QSignalSpy kept(w.missed.get(), &TMissedCalls::keptForLater);
    w.missed->Record(QStringLiteral("2001"), QStringLiteral("sip:2001@pbx"), MissedCallReason::NotAnswered);
    QVERIFY(DataTestBackend::storedMissedCalls(w.database).isEmpty());
    QVERIFY(w.pending().isEmpty());
    QCOMPARE(appended.size(), 0);
    QCOMPARE(kept.size(), 0);
}

// A server set up before missed calls were kept: the status log is told once, nothing waits for later (a missed
// call kept during an earlier outage is let go), and the phone and its history go on.
void TestDataMissedCalls::aServerWithoutTheTableIsToldOnce()
{
    Workstation w;
    DataTestBackend::removeMissedCallsTable(w.database);
    // Declared after w, so it runs while w.database still exists, and it also runs when a failed
    // check returns early. Otherwise the table would stay away for whatever uses the database
    // next.
    const auto restore = qScopeGuard([&w] { DataTestBackend::restoreMissedCallsTable(w.database); });
    // An entry as an earlier outage would leave it: marked missed, for this same server, ten
    // minutes old. It has to be in the file before the first Record, since the test is about what
    // becomes of it.
    PendingRows::Entry earlier;
    earlier.id = QStringLiteral("perdida-anterior");
    earlier.missed = true;
    earlier.server = w.database.server;
    earlier.login = QStringLiteral("op1");
    earlier.dataHora = QDateTime::currentDateTime().addSecs(-600);
    earlier.numero = QStringLiteral("2009");
    earlier.endereco = QStringLiteral("sip:2009@pbx");
    earlier.motivo = QStringLiteral("recusada");
    PendingRows(w.paths.pendingRowsFile()).add(earlier);
    QSignalSpy status(w.missed.get(), &TMissedCalls::statusLine);
    QSignalSpy appended(w.missed.get(), &TMissedCalls::rowAppended);
    QSignalSpy kept(w.missed.get(), &TMissedCalls::keptForLater);

    // The first attempt finds out that the table is not there and reports it. The second call
    // below and the opening of the tab must not report it again, hence the count of 1 checked once
    // more at the end.
    w.missed->Record(QStringLiteral("2001"), QStringLiteral("sip:2001@pbx"), MissedCallReason::LinesBusy);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status.first().first().toString(),
             QStringLiteral("Chamadas perdidas não estão sendo gravadas: a tabela LIGACOES_PERDIDAS não existe no "
                            "servidor"));
    w.missed->Record(QStringLiteral("2002"), QStringLiteral("sip:2002@pbx"), MissedCallReason::Refused);
    // True although no row was written: it means that nothing is left waiting. During an outage
    // the same method returns false and keeps its entries; here waiting would not help, so the
    // entry is dropped.
    QVERIFY(w.missed->WritePendingEntries());
    QVERIFY(w.pending().isEmpty());
    QVERIFY(!w.history->HasPendingRows());

    const std::unique_ptr<TMissedCallsTab> tab = w.tab();
    // Opening the list without its table gives an empty grid and, through the check in cleanup, no
    // message box.
    tab->TabSheetShow();
    QCOMPARE(tab->Grid->model()->rowCount(), 0);
    QCOMPARE(status.size(), 1);
    QCOMPARE(appended.size(), 0);
    QCOMPARE(kept.size(), 0);
    // The received call goes over the same connection after the failed missed-call statements, so
    // those must not have left it unusable. A key above 0 means the row was stored.
    QVERIFY(w.history->AppendHistoryRow(HistoryTable::Received, QStringLiteral("2003")) > 0);
    QCOMPARE(DataTestBackend::storedCalls(w.database, HistoryTable::Received).size(), 1);
}

// The database is away when a call is missed: the row waits on the workstation in the history's pending file,
// beside a row an earlier build kept there in its own format, and the retry writes both once the server is back,
// each with its own time.
void TestDataMissedCalls::aMissedCallDuringAnOutageIsWrittenWhenTheServerIsBack()
{
    Workstation w;
    // Written out by hand because PendingRows would save it in its present format. The entry has
    // no mark for missed calls and must be read as an answered, received one.
    const QByteArray earlierBuild = QStringLiteral("[\n"
                                                   "    {\n"
                                                   "        \"data_hora\": \"2026-03-02T09:15:02.120\",\n"
                                                   "        \"fim\": \"2026-03-02T09:16:40.005\",\n"
                                                   "        \"id\": \"20260302-091502120-2\",\n"
                                                   "        \"login\": \"op1\",\n"
                                                   "        \"numero\": \"2001\",\n"
                                                   "        \"server\": \"%1\",\n"
                                                   "        \"table\": \"recebida\"\n"
                                                   "    }\n"
                                                   "]\n")
                                        .arg(w.database.server)
                                        .toUtf8();
    {
        // The block closes the file, and so flushes it, before pending() reads it back.
        QFile file(w.paths.pendingRowsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlierBuild);
    }
    QCOMPARE(w.pending().size(), 1);
    QVERIFY(!w.pending().first().missed);
    QCOMPARE(w.pending().first().table, HistoryTable::Received);

    const QString server = w.database.server;
    const bool sqlite = !DataTestBackend::isPostgreSql();
    // Brings the server back if a check fails and returns while it is away; the PostgreSQL server
    // is shared, so later tests would fail too.
    auto bringBack = qScopeGuard([&] {
        if (sqlite)
            QFile::rename(server + QStringLiteral(".fora"), server);
        else
            DataTestBackend::serverControl(true);
    });
    // The file is renamed only after a disconnect: an open SQLite connection could go on using the
    // renamed file, or block the rename on Windows. Connecting to a missing file fails and does
    // not create it. On PostgreSQL the connection is left as it is, so the loss is noticed by the
    // statement that fails.
    if (sqlite) {
        w.connection->disconnect();
        QVERIFY(QFile::rename(server, server + QStringLiteral(".fora")));
    } else {
        QVERIFY(DataTestBackend::serverControl(false));
    }
    QSignalSpy appended(w.missed.get(), &TMissedCalls::rowAppended);
    QSignalSpy status(w.missed.get(), &TMissedCalls::statusLine);
    QSignalSpy kept(w.missed.get(), &TMissedCalls::keptForLater);

    const QDateTime before = QDateTime::currentDateTime();
    w.missed->Record(QStringLiteral("3003"), QStringLiteral("sip:3003@pbx.example"), MissedCallReason::CallerGaveUp);
    const QDateTime after = QDateTime::currentDateTime();
    // A row that could not be written is announced by keptForLater alone, neither as appended nor
    // as a status line.
    QCOMPARE(kept.size(), 1);
    QCOMPARE(appended.size(), 0);
    QCOMPARE(status.size(), 0);
    QList<PendingRows::Entry> waiting = w.pending();
    QCOMPARE(waiting.size(), 2);
    // New entries go behind the older ones, so the last one is this call. It is copied because the
    // stored row is compared with it after the file has been emptied.
    const PendingRows::Entry entry = waiting.last();
    QVERIFY(entry.missed);
    QCOMPARE(entry.server, server);
    QCOMPARE(entry.login, QStringLiteral("op1"));
    QCOMPARE(entry.numero, QStringLiteral("3003"));
    QCOMPARE(entry.endereco, QStringLiteral("sip:3003@pbx.example"));
    QCOMPARE(entry.motivo, QStringLiteral("desistência"));
    QVERIFY(before <= entry.dataHora && entry.dataHora <= after);
    // A missed call has no end time, so fim stays unset, unlike in the answered call beside it.
    QVERIFY(!entry.fim.isValid());
    QVERIFY(w.history->HasPendingRows());
    // Still away: everything waits.
    QVERIFY(!w.missed->WritePendingEntries());
    // A failed retry must leave both entries in place; removing one before its row is stored would
    // lose the call.
    QCOMPARE(w.pending().size(), 2);

    // From here the test brings the server back itself and checks the result, so the guard must
    // not do it a second time.
    bringBack.dismiss();
    if (sqlite)
        QVERIFY(QFile::rename(server + QStringLiteral(".fora"), server));
    else
        QVERIFY(DataTestBackend::serverControl(true));
    // The retry as the call model runs it: the history's rows, then the missed calls.
    QList<qint64> receivedEnds, placedEnds;
    // Both kinds share one file, but this writes only the history's rows: the count goes from 2 to
    // 1 and the missed entry stays. It still returns true, so its result says nothing about
    // waiting missed calls.
    QVERIFY(w.history->WritePendingEntries({}, &receivedEnds, &placedEnds));
    QCOMPARE(w.pending().size(), 1);
    QVERIFY(w.pending().first().missed);
    QVERIFY(DataTestBackend::storedMissedCalls(w.database).isEmpty());
    QVERIFY(DataTestBackend::storedCalls(w.database, HistoryTable::Placed).isEmpty());
    const QList<DataTestBackend::StoredCall> received =
        DataTestBackend::storedCalls(w.database, HistoryTable::Received);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().numero, QStringLiteral("2001"));
    // The fourth QTime argument is milliseconds: ".005" in the file must come back as 5.
    QCOMPARE(received.first().fim, QDateTime(QDate(2026, 3, 2), QTime(9, 16, 40, 5)));

    QVERIFY(w.missed->WritePendingEntries());
    const QList<StoredMissedCall> rows = DataTestBackend::storedMissedCalls(w.database);
    QCOMPARE(rows.size(), 1);
    // The time of the call itself, as kept in the file, and not the time of the retry.
    QCOMPARE(rows.first().dataHora, entry.dataHora);
    QCOMPARE(rows.first().login, QStringLiteral("op1"));
    QCOMPARE(rows.first().numero, QStringLiteral("3003"));
    QCOMPARE(rows.first().endereco, QStringLiteral("sip:3003@pbx.example"));
    QCOMPARE(rows.first().motivo, QStringLiteral("desistência"));
    QCOMPARE(appended.size(), 1);
    // A row written late is announced like one written at once, with its new key, so an attached
    // tab can take it in.
    QCOMPARE(appended.first().at(0).toLongLong(), rows.first().ligacao);
    QVERIFY(w.pending().isEmpty());
    QVERIFY(!w.history->HasPendingRows());
    QCOMPARE(status.size(), 0);
}

// The operator's own rows only, newest first (a tie of the same instant: newest key first); a double-click hands
// on the row's address, Ctrl+Delete deletes the row from the server.
void TestDataMissedCalls::theTabListsTheOperatorsCallsNewestFirst()
{
    Workstation w;
    // Yesterday, so that the call recorded further down is newer than all four rows whatever the
    // time of day.
    const QDateTime t0 = QDateTime(QDate::currentDate().addDays(-1), QTime(10, 0, 0, 250));
    // The keys given as 0 are not used; the database numbers the rows in this order. 2002 and 2004
    // share one instant to test the tie, and 2003 belongs to op2 and must stay out of op1's list.
    insertMissedCalls(w.database, {{0, t0, QStringLiteral("op1"), QStringLiteral("2001"),
                                    QStringLiteral("sip:2001@pbx"), QStringLiteral("recusada")},
                                   {0, t0.addSecs(60), QStringLiteral("op1"), QStringLiteral("2002"),
                                    QStringLiteral("sip:2002@pbx"), QStringLiteral("sem resposta")},
                                   {0, t0.addSecs(120), QStringLiteral("op2"), QStringLiteral("2003"),
                                    QStringLiteral("sip:2003@pbx"), QStringLiteral("desistência")},
                                   {0, t0.addSecs(60), QStringLiteral("op1"), QStringLiteral("2004"),
                                    QStringLiteral("sip:2004@pbx"), QStringLiteral("linhas ocupadas")}});
    const QList<StoredMissedCall> stored = DataTestBackend::storedMissedCalls(w.database);
    QCOMPARE(stored.size(), 4);
    const std::unique_ptr<TMissedCallsTab> tab = w.tab();
    tab->show();
    // The mouse events below need a window on screen with its grid laid out; before that
    // visualRect gives no dependable position.
    QVERIFY(QTest::qWaitForWindowExposed(tab.get()));
    QTableView* grid = tab->Grid;

    tab->TabSheetShow();
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(grid->model()->columnCount(), 4);
    // 2004 and 2002 are both at t0 plus 60 seconds; 2004 was inserted later, has the higher key
    // and comes first. 2001 at t0 is last.
    QCOMPARE(shownRow(grid, 0), rowTexts(stored[3]));
    QCOMPARE(shownRow(grid, 1), rowTexts(stored[1]));
    QCOMPARE(shownRow(grid, 2), rowTexts(stored[0]));
    QCOMPARE(grid->model()->headerData(TMissedCallsQuery::EnderecoColumn, Qt::Horizontal).toString(),
             QStringLiteral("ENDERECO"));

    // A call missed now goes on top, current.
    w.missed->Record(QStringLiteral("2005"), QStringLiteral("sip:2005@pbx"), MissedCallReason::DoNotDisturb);
    QCOMPARE(grid->model()->rowCount(), 4);
    QCOMPARE(grid->model()->index(0, TMissedCallsQuery::MotivoColumn).data().toString(),
             QStringLiteral("não perturbe"));
    QCOMPARE(grid->currentIndex().row(), 0);

    QSignalSpy chosen(tab.get(), &TMissedCallsTab::addressChosen);
    // With 2005 on top the order is 2005, 2004, 2002, 2001, so row 2 is the call from 2002.
    const QRect cell = grid->visualRect(grid->model()->index(2, TMissedCallsQuery::NumeroColumn));
    // The single click makes the row current, as the first half of a real double-click does. The
    // count of 1 below also shows that this click alone does not hand on an address.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toString(), QStringLiteral("sip:2002@pbx"));

    // Acts on the current row, still 2002 from the click. That leaves 2005, 2004, 2001, so 2001
    // moves up to row 2.
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(grid->model()->index(2, TMissedCallsQuery::NumeroColumn).data().toString(), QStringLiteral("2001"));
    const QList<StoredMissedCall> left = DataTestBackend::storedMissedCalls(w.database);
    // Four inserted, one recorded, one deleted. The loop compares keys because 2004 has the same
    // login and time as the deleted row and must survive.
    QCOMPARE(left.size(), 4);
    for (const StoredMissedCall& call : left)
        QVERIFY(call.ligacao != stored[1].ligacao);
}

// Not the guiless variant used for tests without a window: the tab and its grid are widgets and
// need a QApplication.
QTEST_MAIN(TestDataMissedCalls)
#include "tst_data_missed_calls.moc"
