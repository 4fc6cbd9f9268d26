// The history tabs and the history writes of the main window, on the backend chosen by VONTEL_TEST_BACKEND.
#include "data/SqlDialect.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "engine/IConfig.h"
#include "tests/data/DataWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

namespace {

// What a seeded row takes from the test. The end time is not here because insertCalls binds a null
// one for each row, and the key is not bound at all.
struct Call
{
    QString login;
    QDateTime when;
    QString numero;
};

// Rows written behind the window's back, as other workstations would.
void insertCalls(const DataTestBackend::Database& database, HistoryTable table, const QList<Call>& calls)
{
    // The handle and the query live in the inner block so that both are destroyed before
    // closeDirect gets the name. Qt complains, and leaves queries unusable, when a named
    // connection is removed while something still holds it.
    const QString name = QStringLiteral("seed");
    {
        QSqlDatabase db = DataTestBackend::openDirect(database, name);
        const SqlDialect& sql = SqlDialect::of(database.settings.driver);
        db.transaction();
        QSqlQuery query(db);
        // Prepared once, then bound and run again for each call. The insert text is a template
        // that takes the table's name first, since a table name cannot be a bound value.
        query.prepare(SqlDialect::historyStatement(sql.historyInsert, table));
        for (const Call& call : calls) {
            query.bindValue(QStringLiteral(":DATA_HORA"), sql.dateTimeValue(call.when));
            query.bindValue(QStringLiteral(":LOGIN"), call.login);
            query.bindValue(QStringLiteral(":NUMERO"), call.numero);
            // An invalid time stands for a call without an end. Tests that later check a seeded
            // row's end rely on this.
            query.bindValue(QStringLiteral(":FIM"), sql.dateTimeValue(QDateTime()));
            // Aborts the whole run: a QVERIFY here would merely return from this helper, and the
            // test would go on with missing rows. The text goes through "%s" so that a percent
            // sign in it is not read as a format.
            if (!query.exec())
                qFatal("%s", qPrintable(query.lastError().text()));
            query.finish();
        }
        // Must come before the connection closes, or the rows are rolled back and the window, on
        // its own connection, never sees them.
        db.commit();
    }
    DataTestBackend::closeDirect(name);
}

// FIM of every row of the table, by key, read straight from the database.
QMap<qint64, QDateTime> endTimes(const DataTestBackend::Database& database, HistoryTable table)
{
    // A null FIM is kept as an invalid time, and value() on an unknown key gives an invalid time
    // too. Use contains() to tell a deleted row from a call that has not ended.
    QMap<qint64, QDateTime> ends;
    const QString name = QStringLiteral("ends");
    {
        QSqlDatabase db = DataTestBackend::openDirect(database, name);
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT LIGACAO, FIM FROM ") + SqlDialect::tableName(table));
        while (query.next())
            ends.insert(query.value(0).toLongLong(), SqlDialect::readDateTime(query.value(1)));
    }
    DataTestBackend::closeDirect(name);
    return ends;
}

// This helper, gridOf and showTab must agree on the pairing: Received is UniQuery2, CRDBGrid2 and
// TabSheet3; Placed is UniQuery3, CRDBGrid3 and TabSheet4.
THistoryQuery& listOf(DataWindow& w, HistoryTable table)
{
    return table == HistoryTable::Received ? w.form().UniQuery2() : w.form().UniQuery3();
}

QTableView* gridOf(DataWindow& w, HistoryTable table)
{
    return table == HistoryTable::Received ? w.ui().CRDBGrid2 : w.ui().CRDBGrid3;
}

// Tests use the tab change itself to make the window load its list. QTabWidget signals nothing
// when the page is already the current one, so this must switch from another page.
void showTab(DataWindow& w, HistoryTable table)
{
    w.ui().PageControl1->setCurrentWidget(table == HistoryTable::Received ? w.ui().TabSheet3 : w.ui().TabSheet4);
}

} // namespace

// Each test builds its own DataWindow and expects to find just the rows it seeded or appended.
// Most run twice, once per history table, through tables_data.
class TestDataHistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qInfo() << "backend:" << DataTestBackend::name(); }

    // Shared rows for the table-driven tests. Qt Test takes a slot ending in _data as a data
    // source, not as a test, and the column's name and type must match the QFETCH in each test.
    void tables_data()
    {
        QTest::addColumn<HistoryTable>("table");
        QTest::addRow("received") << HistoryTable::Received;
        QTest::addRow("placed") << HistoryTable::Placed;
    }

    void appendReturnsTheInsertedKeyAndShowsItFirst_data() { tables_data(); }
    void appendReturnsTheInsertedKeyAndShowsItFirst()
    {
        QFETCH(HistoryTable, table);
        DataWindow w;
        THistoryQuery& list = listOf(w, table);
        const qint64 first = w.form().History().AppendHistoryRow(list.table(), QStringLiteral("2001"));
        // The two appends come moments apart, so their stamps may be nearly equal; the later call
        // must still be listed first.
        const qint64 second = w.form().History().AppendHistoryRow(list.table(), QStringLiteral("sip:3003@example.org"));
        QVERIFY(first > 0);
        QVERIFY(second != first);
        QVERIFY(list.isOpen());
        QCOMPARE(list.rows().size(), 2);
        QCOMPARE(list.rows().first().ligacao, second);
        QCOMPARE(list.current()->ligacao, second);
        QCOMPARE(list.current()->numero, QStringLiteral("sip:3003@example.org"));
        QCOMPARE(list.current()->login, QStringLiteral("op1"));
        // A new row has no end until WriteHistoryEnd is called with its key.
        QVERIFY(!list.current()->fim.isValid());
        QCOMPARE(gridOf(w, table)->currentIndex().row(), 0);
        // Column 1 of the grid shows the number; column 0 shows the call's time.
        QCOMPARE(gridOf(w, table)->model()->index(0, 1).data().toString(), QStringLiteral("sip:3003@example.org"));
        QVERIFY(qAbs(list.current()->dataHora.secsTo(QDateTime::currentDateTime())) < 60);
        QVERIFY(w.fixture->errorTexts().isEmpty());
    }

    // The login is read from the engine at each write, and the number is cut to what the column holds.
    void appendUsesTheLoginOfNowAndFitsTheNumber()
    {
        DataWindow w;
        THistoryQuery& list = w.form().UniQuery3();
        // Changed after the window is built, so a login remembered from start-up would fail the
        // checks below. The list's own filter must follow as well, or the new row would not show.
        w.fixture->engine->config.values[QStringLiteral("RegUser")] = QStringLiteral("op2");
        const QString longNumber = QStringLiteral("1234567890123456789012345678901234567890");
        // 41 characters go in: 40 digits and one letter outside Latin-1. The first 30 are kept,
        // ending in "...567890", so the letter is cut away with the last ten digits.
        const qint64 key = w.form().History().AppendHistoryRow(list.table(), longNumber + QStringLiteral("\u0141"));
        QCOMPARE(list.current()->ligacao, key);
        QCOMPARE(list.current()->login, QStringLiteral("op2"));
        QCOMPARE(list.current()->numero, longNumber.left(30));
        QCOMPARE(list.login(), QStringLiteral("op2"));
    }

    // Another workstation of the same login wrote a call stamped later (its clock runs ahead): the list's first
    // row is that call, yet the key handed back and the current row are this window's own.
    void anotherWorkstationsNewerCallDoesNotTakeTheKey_data() { tables_data(); }
    void anotherWorkstationsNewerCallDoesNotTakeTheKey()
    {
        QFETCH(HistoryTable, table);
        DataWindowOptions options;
        options.seed = [table](const DataTestBackend::Database& database) {
            // The login must be the window's own, or the list would filter the row out. Two
            // minutes ahead keeps it newer than the call appended below.
            insertCalls(database, table,
                        {{QStringLiteral("op1"), QDateTime::currentDateTime().addSecs(120), QStringLiteral("outro")}});
        };
        DataWindow w(options);
        THistoryQuery& list = listOf(w, table);
        const qint64 key = w.form().History().AppendHistoryRow(list.table(), QStringLiteral("meu"));
        QCOMPARE(list.rows().size(), 2);
        QCOMPARE(list.rows().first().numero, QStringLiteral("outro"));
        QVERIFY(list.rows().first().ligacao != key);
        // With stamps of now + 120 s and now, "outro" is row 0 and "meu" is row 1. Taking the key
        // from the list's first row would return the other workstation's call.
        QCOMPARE(list.current()->ligacao, key);
        QCOMPARE(list.current()->numero, QStringLiteral("meu"));
        QCOMPARE(gridOf(w, table)->currentIndex().row(), 1);

        // The end must land on this window's row. The direct read then shows that the row listed
        // first still has none.
        w.form().History().WriteHistoryEnd(list.table(), key);
        const QMap<qint64, QDateTime> ends = endTimes(w.database, table);
        QVERIFY(ends.value(key).isValid());
        QVERIFY(!ends.value(list.rows().first().ligacao).isValid());
    }

    void endIsWrittenByKeyWhateverRowIsCurrent_data() { tables_data(); }
    void endIsWrittenByKeyWhateverRowIsCurrent()
    {
        QFETCH(HistoryTable, table);
        DataWindow w;
        THistoryQuery& list = listOf(w, table);
        const qint64 open = w.form().History().AppendHistoryRow(list.table(), QStringLiteral("100"));
        const qint64 other = w.form().History().AppendHistoryRow(list.table(), QStringLiteral("200"));
        // The operator clicks the first call in the grid while the other one is still open.
        QTableView* grid = gridOf(w, table);
        // Newest first puts the "200" call in row 0 and the "100" call in row 1, so this makes the
        // older call current. Moving the grid's selection also moves the query's current row.
        grid->setCurrentIndex(grid->model()->index(1, 0));
        QCOMPARE(list.current()->ligacao, open);
        w.form().History().WriteHistoryEnd(list.table(), other);

        const QMap<qint64, QDateTime> ends = endTimes(w.database, table);
        QVERIFY(ends.value(other).isValid());
        QVERIFY(qAbs(ends.value(other).secsTo(QDateTime::currentDateTime())) < 60);
        QVERIFY(!ends.value(open).isValid());
        // Writing the end must not move the operator's selection to the row written.
        QCOMPARE(list.current()->ligacao, open);
    }

    void endOfAMissingRowIsAnError()
    {
        DataWindow w;
        THistoryQuery& list = w.form().UniQuery2();
        const qint64 key = w.form().History().AppendHistoryRow(list.table(), QStringLiteral("100"));
        // One row exists, so key + 1000 matches none. SQL treats an update of zero rows as a
        // success, so the method has to notice it and throw.
        QVERIFY_THROWS_EXCEPTION(VontelError, w.form().History().WriteHistoryEnd(list.table(), key + 1000));
    }

    void appendWithoutADatabaseThrows()
    {
        DataWindowOptions options;
        options.writeServerName = false;
        DataWindow w(options);
        // The caller gets an exception instead of a key, so it cannot go on with the key of a row
        // that was never stored.
        QVERIFY_THROWS_EXCEPTION(VontelError, w.form().History().AppendHistoryRow(HistoryTable::Placed, QStringLiteral("1")));
    }

    // 200 newest of the operator's login, newest first; other logins and older calls are left out.
    void showingATabListsThe200NewestCallsOfTheLogin_data() { tables_data(); }
    void showingATabListsThe200NewestCallsOfTheLogin()
    {
        QFETCH(HistoryTable, table);
        const QDateTime base(QDate(2026, 3, 1), QTime(8, 0));
        DataWindowOptions options;
        options.seed = [&](const DataTestBackend::Database& database) {
            QList<Call> calls;
            // Out of time order on purpose; one call of op1 every minute, 230 of them.
            for (int i = 0; i < 230; ++i) {
                // 37 and 230 share no factor, so the remainders visit each minute from 0 to 229
                // once, in mixed order: i = 0, 1, 6, 7 give 0, 37, 222, 29. The minute doubles as
                // the number, which lets the checks recognise each call.
                const int minute = (i * 37) % 230;
                calls.append({QStringLiteral("op1"), base.addSecs(60 * minute), QString::number(minute)});
            }
            // A day newer than the calls of op1. If the limit were applied before the login
            // filter, these 20 would take places among the 200.
            for (int i = 0; i < 20; ++i)
                calls.append({QStringLiteral("op2"), base.addDays(1).addSecs(i), QStringLiteral("x")});
            insertCalls(database, table, calls);
        };
        DataWindow w(options);
        showTab(w, table);
        THistoryQuery& list = listOf(w, table);
        QVERIFY(w.fixture->errorTexts().isEmpty());
        QCOMPARE(list.rows().size(), 200);
        for (int i = 0; i < 200; ++i) {
            QCOMPARE(list.rows()[i].login, QStringLiteral("op1"));
            // Row 0 holds minute 229 and row 199 holds minute 30, so the 30 oldest calls, 0 to 29,
            // are the ones left out.
            QCOMPARE(list.rows()[i].numero, QString::number(229 - i));
            QCOMPARE(list.rows()[i].dataHora, base.addSecs(60 * (229 - i)));
        }
        QCOMPARE(list.currentRow(), 0);
        QCOMPARE(gridOf(w, table)->model()->rowCount(), 200);
        // The first cell is the newest call, 229 minutes after 08:00, which is 11:49, in the
        // list's own text format.
        QCOMPARE(gridOf(w, table)->model()->index(0, 0).data().toString(),
                 THistoryQuery::dateTimeText(base.addSecs(60 * 229)));
    }

    void aLoginWithoutCallsListsNothing()
    {
        DataWindowOptions options;
        options.login = QStringLiteral("nobody");
        options.seed = [](const DataTestBackend::Database& database) {
            insertCalls(database, HistoryTable::Received, {{QStringLiteral("op1"), QDateTime::currentDateTime(), "1"}});
        };
        DataWindow w(options);
        showTab(w, HistoryTable::Received);
        // An open list with no rows is a valid result; isOpen() tells it apart from a list that
        // was never loaded.
        QVERIFY(w.form().UniQuery2().isOpen());
        QCOMPARE(w.form().UniQuery2().rows().size(), 0);
        QVERIFY(w.fixture->errorTexts().isEmpty());
    }

    void emptyServerBoxLeavesTheTabAlone()
    {
        DataWindow w;
        // With no server named, the tab change must stop before trying to open: the list stays
        // closed and no error appears.
        w.ui().Edit1->clear();
        showTab(w, HistoryTable::Placed);
        QVERIFY(!w.form().UniQuery3().isOpen());
        QVERIFY(w.fixture->errorTexts().isEmpty());
    }

    // A failing open reaches the operator with the client's own text, and the grid stays empty.
    void aFailingReloadIsShown()
    {
        DataWindow w;
        w.form().UniConnection1().disconnect();
        // Both steps come before the tab is shown, so the reload finds neither a live connection
        // nor a server to reconnect to. The server box is left as it was, unlike in the test
        // above, so the open is attempted and fails.
        w.form().UniConnection1().clearServer();
        showTab(w, HistoryTable::Received);
        QCOMPARE(w.fixture->errorTexts().size(), 1);
        QVERIFY(!w.form().UniQuery2().isOpen());
    }

    void withoutAnEngineTheTabsStayQuiet()
    {
        DataWindowOptions options;
        options.engineMissing = true;
        DataWindow w(options);
        // Drops whatever was shown while the window started, so the last check counts just the
        // boxes caused by the tab and the two handlers.
        w.fixture->boxes.clear();
        showTab(w, HistoryTable::Received);
        // The handlers are called directly, so they run even if their buttons are disabled.
        w.form().Button4Click();
        w.form().Button6Click();
        QVERIFY(w.fixture->boxes.isEmpty());
    }

    void doubleClickCopiesTheNumber_data() { tables_data(); }
    void doubleClickCopiesTheNumber()
    {
        QFETCH(HistoryTable, table);
        DataWindow w;
        w.form().History().AppendHistoryRow(table, QStringLiteral("5551234"));
        w.form().History().AppendHistoryRow(table, QStringLiteral("5559999"));
        QTableView* grid = gridOf(w, table);
        const QModelIndex second = grid->model()->index(1, 1);
        grid->setCurrentIndex(second);
        // The signal is emitted by hand, which needs no mouse position. A real double click makes
        // the cell current first, hence the line before; row 1 is the older call, 5551234.
        emit grid->doubleClicked(second);
        QCOMPARE(w.ui().AddressComboBox->currentText(), QStringLiteral("5551234"));
        // The number is copied for the operator to use; it is not dialled.
        QCOMPARE(w.fixture->engine->count(QStringLiteral("StartCall")), 0);
    }

    void playAndStopAskTheEngine_data() { tables_data(); }
    void playAndStopAskTheEngine()
    {
        QFETCH(HistoryTable, table);
        DataWindow w;
        const qint64 key = w.form().History().AppendHistoryRow(table, QStringLiteral("1"));
        // The log is compared as a whole below, so engine calls from start-up and from the append
        // must go first.
        w.fixture->engine->calls.clear();
        // The buttons are not numbered in pairs: Received plays with Button4 and stops with
        // Button7, Placed plays with Button5 and stops with Button6.
        QPushButton* play = table == HistoryTable::Received ? w.ui().Button4 : w.ui().Button5;
        QPushButton* stop = table == HistoryTable::Received ? w.ui().Button7 : w.ui().Button6;
        play->click();
        stop->click();
        // The file name comes from the row's key, not from its number or time; the window adds
        // ".wav" to this base.
        const QString base = table == HistoryTable::Received ? w.fixture->paths.receivedRecordingBase(key)
                                                             : w.fixture->paths.placedRecordingBase(key);
        QCOMPARE(w.fixture->engine->calls,
                 QStringList({QStringLiteral("PlayFileLocally(%1.wav)").arg(base), QStringLiteral("StopPlayback")}));
        QVERIFY(w.fixture->errorTexts().isEmpty());
    }

    // A recording that cannot be played is not the operator's concern on this tab: nothing is shown.
    void playErrorsAreDropped_data() { tables_data(); }
    void playErrorsAreDropped()
    {
        QFETCH(HistoryTable, table);
        DataWindow w;
        w.form().History().AppendHistoryRow(table, QStringLiteral("1"));
        w.fixture->engine->failPlayFile = true;
        w.fixture->engine->calls.clear();
        (table == HistoryTable::Received ? w.ui().Button4 : w.ui().Button5)->click();
        // Shows that the engine was really asked and failed, so the absence of a box is not due to
        // a click that did nothing.
        QCOMPARE(w.fixture->engine->count(QStringLiteral("PlayFile")), 1);
        QVERIFY(w.fixture->boxes.isEmpty());
    }

    void playWithoutACurrentRowDoesNothing()
    {
        DataWindow w;
        w.fixture->engine->calls.clear();
        // Nothing was appended and no tab was shown, so there is no current row to take a key
        // from.
        w.ui().Button4->click();
        QCOMPARE(w.fixture->engine->count(QStringLiteral("PlayFile")), 0);
        QVERIFY(w.fixture->boxes.isEmpty());
    }

    void ctrlDeleteRemovesTheCurrentCall_data() { tables_data(); }
    void ctrlDeleteRemovesTheCurrentCall()
    {
        QFETCH(HistoryTable, table);
        DataWindow w;
        const qint64 kept = w.form().History().AppendHistoryRow(table, QStringLiteral("1"));
        const qint64 gone = w.form().History().AppendHistoryRow(table, QStringLiteral("2"));
        // The last append left its own row current, so the key press applies to the call "2".
        QTest::keyClick(gridOf(w, table), Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(w.fixture->errorTexts().isEmpty());
        // Read straight from the database: a row dropped from the list alone would still be found
        // here.
        const QMap<qint64, QDateTime> ends = endTimes(w.database, table);
        QVERIFY(ends.contains(kept));
        QVERIFY(!ends.contains(gone));
        QCOMPARE(listOf(w, table).rows().size(), 1);
        // The remaining call becomes current, so the list is not left pointing at the deleted row.
        QCOMPARE(listOf(w, table).current()->ligacao, kept);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDataHistoryWindow)
#include "tst_data_history_window.moc"
