// The history rows and recordings of placed and answered calls, and their closing when a call completes, on the
// backend chosen by VONTEL_TEST_BACKEND.
#include "core/RecordingChecksum.h"
#include "data/OpenRowsJournal.h"
#include "data/PendingRows.h"
#include "data/SqlDialect.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "telephony/TIncomingCallForm.h"
#include "tests/calls/IncomingDialogs.h"
#include "tests/data/DataWindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace {

using DataTestBackend::StoredCall;
using DataTestBackend::storedCalls;

// Runs one statement behind the program's back, as another workstation would.
void execDirect(const DataTestBackend::Database& database, const QString& statement, const QVariantList& values = {})
{
    const QString name = QStringLiteral("calls-change");
    {
        QSqlDatabase db = DataTestBackend::openDirect(database, name);
        QSqlQuery query(db);
        query.prepare(statement);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    }
    DataTestBackend::closeDirect(name);
}

void deleteCall(const DataTestBackend::Database& database, HistoryTable table, qint64 ligacao)
{
    execDirect(database, QStringLiteral("DELETE FROM %1 WHERE LIGACAO = ?").arg(SqlDialect::tableName(table)),
               {ligacao});
}

// Puts a deleted row back under its old key.
void restoreCall(const DataTestBackend::Database& database, HistoryTable table, const StoredCall& call)
{
    const QString overriding = DataTestBackend::isPostgreSql() ? QStringLiteral(" OVERRIDING SYSTEM VALUE") : QString();
    execDirect(database,
               QStringLiteral("INSERT INTO %1 (LIGACAO, DATA_HORA, LOGIN, NUMERO)%2 VALUES (?, ?, ?, ?)")
                   .arg(SqlDialect::tableName(table), overriding),
               {call.ligacao, call.dataHora, call.login, call.numero});
}

void dial(DataWindow& w, const QString& address)
{
    w.ui().AddressComboBox->setEditText(address);
    QTest::mouseClick(w.ui().StartCallBtn, Qt::LeftButton);
}

void answerIncoming(DataWindow& w, const QString& address, int lineId)
{
    IncomingDialogs::whenShown(address, [](TIncomingCallForm* dialog) { dialog->YesButton->click(); });
    emit w.fixture->engine->OnIncomingCall(address, lineId);
}

// The key at the end of the last StartRecording, after the given base folder and prefix.
qint64 recordedKey(const DataWindow& w, const QString& prefix)
{
    const QRegularExpression pattern(
        QStringLiteral("^StartRecording\\(\\d+,") +
        QRegularExpression::escape(w.fixture->paths.vontelFolder() + QLatin1Char('/') + prefix) +
        QStringLiteral("(\\d+)\\)$"));
    qint64 key = -1;
    for (const QString& call : w.fixture->engine->calls) {
        const QRegularExpressionMatch match = pattern.match(call);
        if (match.hasMatch())
            key = match.captured(1).toLongLong();
    }
    return key;
}

} // namespace

class TestCallHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qInfo() << "backend:" << DataTestBackend::name(); }
    void placedCallRowNamesItsRecording();
    void longAddressRowKeepsWhatColumnHolds();
    void answeredCallRowFileAndRecording_data();
    void answeredCallRowFileAndRecording();
    void refusedCallWritesNothing();
    void handedOverCallIsTakenWithoutRinging();
    void secondDialReplacesPlacedMarker();
    void eachCallClosesOnlyItsOwnRow_data();
    void eachCallClosesOnlyItsOwnRow();
    void failedClosingKeepsMarkerForNextCompletion_data();
    void failedClosingKeepsMarkerForNextCompletion();
    void rowsOfAKilledProgramAreClosedAtTheNextStart();
    void callsDuringAnOutageAreWrittenWhenTheServerIsBack();
};

void TestCallHistory::placedCallRowNamesItsRecording()
{
    DataWindow w;
    ScriptedKestPhone& engine = *w.fixture->engine;
    const int before = engine.calls.size();
    dial(w, QStringLiteral("sip:100@pbx.example"));

    const QList<StoredCall> rows = storedCalls(w.database, HistoryTable::Placed);
    QCOMPARE(rows.size(), 1);
    const StoredCall& row = rows.first();
    QVERIFY(row.ligacao > 0);
    QCOMPARE(row.login, QStringLiteral("op1"));
    // The placed row keeps the address as dialled.
    QCOMPARE(row.numero, QStringLiteral("sip:100@pbx.example"));
    QVERIFY(!row.fim.isValid());
    QCOMPARE(w.form().Calls().currentPlacedCallId(), row.ligacao);
    QCOMPARE(
        engine.calls.mid(before),
        (QStringList{QStringLiteral("StartCall(sip:100@pbx.example)"),
                     QStringLiteral("StartRecording(1,%1)").arg(w.fixture->paths.placedRecordingBase(row.ligacao))}));
    QCOMPARE(recordedKey(w, QStringLiteral("realizada_")), row.ligacao);
    // The placed-calls list shows the new call first.
    QCOMPARE(w.form().UniQuery3().rows().value(0).ligacao, row.ligacao);
    QVERIFY(w.fixture->boxes.isEmpty());

    emit engine.OnEstablishedCall(QStringLiteral("Established"), 1);
    emit engine.OnClearedCall(QStringLiteral("Call completed"), 0, 1);
    // The engine ends the call's recording with the call.
    QCOMPARE(engine.count(QStringLiteral("StopRecording")), 0);
    QVERIFY(storedCalls(w.database, HistoryTable::Placed).first().fim.isValid());
    QCOMPARE(w.form().Calls().currentPlacedCallId(), 0);
    QCOMPARE(w.fixture->logLines().constLast(), QStringLiteral("Call completed. Linha: 1. Status: 0"));
}

// The placed row keeps what its column holds of a long address; the call and its recording are not affected.
void TestCallHistory::longAddressRowKeepsWhatColumnHolds()
{
    DataWindow w;
    const QString address = QStringLiteral("sip:") + QString(496, QLatin1Char('8'));
    dial(w, address);
    const QList<StoredCall> rows = storedCalls(w.database, HistoryTable::Placed);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().numero, address.left(30));
    QCOMPARE(recordedKey(w, QStringLiteral("realizada_")), rows.first().ligacao);
    QVERIFY(w.fixture->engine->calls.contains(QStringLiteral("StartCall(%1)").arg(address)));
    QVERIFY(w.fixture->boxes.isEmpty());
}

void TestCallHistory::answeredCallRowFileAndRecording_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("numero");
    QTest::addRow("user and host digits") << QStringLiteral("sip:2001@pbx7") << QStringLiteral("20017");
    QTest::addRow("display name without digits") << QStringLiteral("Ana <sip:2001@pbx>") << QString();
    QTest::addRow("more digits than the column holds")
        << QStringLiteral("sip:") + QString(60, QLatin1Char('4')) << QString(30, QLatin1Char('4'));
}

void TestCallHistory::answeredCallRowFileAndRecording()
{
    QFETCH(QString, address);
    QFETCH(QString, numero);
    DataWindow w;
    ScriptedKestPhone& engine = *w.fixture->engine;
    const int before = engine.calls.size();
    answerIncoming(w, address, 2);

    const QList<StoredCall> rows = storedCalls(w.database, HistoryTable::Received);
    QCOMPARE(rows.size(), 1);
    const StoredCall& row = rows.first();
    QCOMPARE(row.login, QStringLiteral("op1"));
    // SQLite keeps an empty text, PostgreSQL too; both read back as empty.
    QCOMPARE(row.numero, numero);
    QVERIFY(!row.fim.isValid());
    QCOMPARE(w.form().Calls().currentReceivedCallId(), row.ligacao);
    QCOMPARE(
        engine.calls.mid(before),
        (QStringList{QStringLiteral("SetCurrentLine(2)"), QStringLiteral("AnswerCall"),
                     QStringLiteral("StartRecording(2,%1)").arg(w.fixture->paths.receivedRecordingBase(row.ligacao))}));
    QCOMPARE(recordedKey(w, QStringLiteral("recebida_")), row.ligacao);
    // The caller-number file holds every digit, even those the column cut.
    QFile file(w.fixture->paths.callerNumberFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString digits = address.startsWith(QLatin1String("sip:4")) ? QString(60, QLatin1Char('4')) : numero;
    QCOMPARE(file.readAll(), digits.toLatin1() + "\r\n");
    QVERIFY(w.fixture->boxes.isEmpty());

    // Text that merely mentions a completion closes no row of a call still up.
    emit w.fixture->engine->OnPhoneNotify(QStringLiteral("Call completed"));
    QVERIFY(!storedCalls(w.database, HistoryTable::Received).first().fim.isValid());
    emit w.fixture->engine->OnEstablishedCall(QStringLiteral("Call established"), 2);
    emit w.fixture->engine->OnClearedCall(QStringLiteral("Call completed"), 0, 2);
    QVERIFY(storedCalls(w.database, HistoryTable::Received).first().fim.isValid());
    QCOMPARE(w.form().Calls().currentReceivedCallId(), 0);
}

void TestCallHistory::refusedCallWritesNothing()
{
    DataWindow w;
    IncomingDialogs::whenShown(QStringLiteral("sip:2001@pbx"),
                               [](TIncomingCallForm* dialog) { dialog->NoButton->click(); });
    emit w.fixture->engine->OnIncomingCall(QStringLiteral("sip:2001@pbx"), 1);
    QCOMPARE(w.fixture->engine->calls.constLast(), QStringLiteral("RejectCall"));
    QVERIFY(storedCalls(w.database, HistoryTable::Received).isEmpty());
    QCOMPARE(w.fixture->engine->count(QStringLiteral("StartRecording")), 0);
    QCOMPARE(w.form().Calls().currentReceivedCallId(), 0);
    QVERIFY(!QFile::exists(w.fixture->paths.callerNumberFile()));
}

// A colleague's consult transfer hands his customer over to the call the operator answered on line 1: the engine takes
// the customer's call on line 2 in place of it. Nothing rings; the customer's call gets its own row, recording and
// caller-number file, and the replaced call's row ends as that call does.
void TestCallHistory::handedOverCallIsTakenWithoutRinging()
{
    DataWindow w;
    ScriptedKestPhone& engine = *w.fixture->engine;
    answerIncoming(w, QStringLiteral("sip:300@pbx"), 1);
    emit engine.OnEstablishedCall(QStringLiteral("Call established"), 1);
    const qint64 colleagueRow = w.form().Calls().currentReceivedCallId();
    QVERIFY(colleagueRow > 0);

    const QString customer = QStringLiteral("sip:2001@pbx");
    // Watched for a while; the watch ends within this test, so it never refuses a later test's popup.
    auto rang = std::make_shared<bool>(false);
    auto watchEnded = std::make_shared<bool>(false);
    IncomingDialogs::whenShown(
        customer,
        [rang](TIncomingCallForm* dialog) {
            *rang = true;
            dialog->NoButton->click();
        },
        watchEnded, 40);
    const int before = engine.calls.size();
    emit engine.OnReplacingCall(customer, 2, 1);
    emit engine.OnLineSwiched(2);
    emit engine.OnEstablishedCall(QStringLiteral("Call established"), 2);
    emit engine.OnClearedCall(QStringLiteral("Call completed"), 0, 1);
    QTRY_VERIFY(*rang || *watchEnded);
    QVERIFY(!*rang);

    const QList<StoredCall> rows = storedCalls(w.database, HistoryTable::Received);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].ligacao, colleagueRow);
    QVERIFY(rows[0].fim.isValid());
    QCOMPARE(rows[1].numero, QStringLiteral("2001"));
    QVERIFY(!rows[1].fim.isValid());
    // The engine answered it: the model only records it.
    QCOMPARE(engine.calls.mid(before),
             QStringList{
                 QStringLiteral("StartRecording(2,%1)").arg(w.fixture->paths.receivedRecordingBase(rows[1].ligacao))});
    QFile file(w.fixture->paths.callerNumberFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("2001\r\n"));
    QCOMPARE(w.form().Calls().currentLineId(), 2);
    QVERIFY(w.form().Calls().GetLine(2).IsCallEstablished);
    QVERIFY(w.fixture->logLines().contains(
        QStringLiteral("Transferência recebida na linha 2: sip:2001@pbx, em lugar da linha 1")));
    QVERIFY(w.fixture->boxes.isEmpty());

    emit engine.OnClearedCall(QStringLiteral("Call completed"), 0, 2);
    QVERIFY(storedCalls(w.database, HistoryTable::Received).at(1).fim.isValid());
}

void TestCallHistory::secondDialReplacesPlacedMarker()
{
    DataWindow w;
    dial(w, QStringLiteral("sip:100@pbx"));
    QTest::mouseClick(w.ui().Line2Button, Qt::LeftButton);
    emit w.fixture->engine->OnLineSwiched(2);
    dial(w, QStringLiteral("sip:200@pbx"));

    const QList<StoredCall> rows = storedCalls(w.database, HistoryTable::Placed);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].numero, QStringLiteral("sip:100@pbx"));
    QCOMPARE(rows[1].numero, QStringLiteral("sip:200@pbx"));
    QCOMPARE(w.form().Calls().currentPlacedCallId(), rows[1].ligacao);
    QCOMPARE(recordedKey(w, QStringLiteral("realizada_")), rows[1].ligacao);
    QCOMPARE(w.fixture->engine->count(
                 QStringLiteral("StartRecording(1,%1)").arg(w.fixture->paths.placedRecordingBase(rows[0].ligacao))),
             1);
    QVERIFY(w.form().Calls().GetLine(1).IsCalling);
    QVERIFY(w.form().Calls().GetLine(2).IsCalling);
}

// Two calls up at once, one placed on line 1 and one answered on line 2: each call's end writes FIM into its own row
// only, whichever ends first, and a line that merely mentions a completion closes nothing.
void TestCallHistory::eachCallClosesOnlyItsOwnRow_data()
{
    QTest::addColumn<int>("firstToEnd");
    QTest::addRow("answered call ends first") << 2;
    QTest::addRow("placed call ends first") << 1;
}

void TestCallHistory::eachCallClosesOnlyItsOwnRow()
{
    QFETCH(int, firstToEnd);
    DataWindow w;
    dial(w, QStringLiteral("sip:100@pbx"));
    answerIncoming(w, QStringLiteral("sip:300@pbx"), 2);
    const qint64 placed = w.form().Calls().currentPlacedCallId();
    const qint64 received = w.form().Calls().currentReceivedCallId();
    QVERIFY(placed > 0 && received > 0);
    ScriptedKestPhone& engine = *w.fixture->engine;
    emit engine.OnEstablishedCall(QStringLiteral("Call established"), 1);
    emit engine.OnEstablishedCall(QStringLiteral("Call established"), 2);
    const auto ended = [&](HistoryTable table) { return storedCalls(w.database, table).first().fim.isValid(); };

    emit engine.OnPhoneNotify(QStringLiteral("Aviso: Call completed"));
    QVERIFY(!ended(HistoryTable::Received));
    QVERIFY(!ended(HistoryTable::Placed));

    emit engine.OnClearedCall(QStringLiteral("Call completed"), 0, firstToEnd);
    QCOMPARE(ended(HistoryTable::Placed), firstToEnd == 1);
    QCOMPARE(ended(HistoryTable::Received), firstToEnd == 2);
    QCOMPARE(w.form().Calls().currentPlacedCallId(), firstToEnd == 1 ? 0 : placed);
    QCOMPARE(w.form().Calls().currentReceivedCallId(), firstToEnd == 2 ? 0 : received);

    emit engine.OnClearedCall(QStringLiteral("Call completed"), 0, 3 - firstToEnd);
    QVERIFY(ended(HistoryTable::Placed));
    QVERIFY(ended(HistoryTable::Received));
    QCOMPARE(w.form().Calls().currentReceivedCallId(), 0);
    QCOMPARE(w.form().Calls().currentPlacedCallId(), 0);
    QCOMPARE(engine.count(QStringLiteral("StopRecording")), 0);
    QVERIFY(w.fixture->boxes.isEmpty());
}

void TestCallHistory::failedClosingKeepsMarkerForNextCompletion_data()
{
    QTest::addColumn<HistoryTable>("missing");
    QTest::addRow("received row gone") << HistoryTable::Received;
    QTest::addRow("placed row gone") << HistoryTable::Placed;
}

// A row that cannot take its end time (here: gone from the database) ends the completion with an error: the line is
// not logged and the row stays due. The next completion (here the other call's end) tries again, received row first.
void TestCallHistory::failedClosingKeepsMarkerForNextCompletion()
{
    QFETCH(HistoryTable, missing);
    DataWindow w;
    dial(w, QStringLiteral("sip:100@pbx"));
    answerIncoming(w, QStringLiteral("sip:300@pbx"), 2);
    const qint64 placed = w.form().Calls().currentPlacedCallId();
    const qint64 received = w.form().Calls().currentReceivedCallId();
    const int missingLine = missing == HistoryTable::Received ? 2 : 1;
    const HistoryTable other = missing == HistoryTable::Received ? HistoryTable::Placed : HistoryTable::Received;
    const StoredCall gone = storedCalls(w.database, missing).first();
    deleteCall(w.database, missing, gone.ligacao);
    const QStringList logBefore = w.fixture->logLines();

    emit w.fixture->engine->OnClearedCall(QStringLiteral("Call completed"), 0, missingLine);
    QCOMPARE(w.fixture->errorTexts().size(), 1);
    QCOMPARE(w.fixture->logLines(), logBefore);
    QCOMPARE(w.form().Calls().currentReceivedCallId(), received);
    QCOMPARE(w.form().Calls().currentPlacedCallId(), placed);
    // The other call is still up: its row stays open.
    QVERIFY(!storedCalls(w.database, other).first().fim.isValid());

    restoreCall(w.database, missing, gone);
    emit w.fixture->engine->OnClearedCall(QStringLiteral("Call completed"), 0, 3 - missingLine);
    QCOMPARE(w.fixture->errorTexts().size(), 1);
    QCOMPARE(w.form().Calls().currentReceivedCallId(), 0);
    QCOMPARE(w.form().Calls().currentPlacedCallId(), 0);
    QVERIFY(storedCalls(w.database, HistoryTable::Received).first().fim.isValid());
    QVERIFY(storedCalls(w.database, HistoryTable::Placed).first().fim.isValid());
    QCOMPARE(w.fixture->logLines().constLast(),
             QStringLiteral("Call completed. Linha: %1. Status: 0").arg(3 - missingLine));
}

// A program killed mid-call never saw its calls end. The next start finds their rows listed on the workstation and
// writes each one's end: the moment the program stopped, which the list's time tells. Rows closed normally are not listed; a row of
// another server stays listed for when that server is back.
void TestCallHistory::rowsOfAKilledProgramAreClosedAtTheNextStart()
{
    DataWindow w;
    dial(w, QStringLiteral("sip:100@pbx"));
    emit w.fixture->engine->OnClearedCall(QStringLiteral("Call completed"), 0, 1);
    answerIncoming(w, QStringLiteral("sip:300@pbx"), 2);
    dial(w, QStringLiteral("sip:400@pbx"));
    const QList<StoredCall> placed = storedCalls(w.database, HistoryTable::Placed);
    const StoredCall received = storedCalls(w.database, HistoryTable::Received).first();
    QCOMPARE(placed.size(), 2);
    QVERIFY(!placed.first().fim.isNull());
    QVERIFY(placed.last().fim.isNull());
    OpenRowsJournal journal(w.fixture->paths.openRowsFile());
    QCOMPARE(journal.entries().size(), 2);
    journal.add({HistoryTable::Placed, 999, QStringLiteral("outro-servidor")});

    // The program died a minute ago: the list was last touched then.
    QFile file(w.fixture->paths.openRowsFile());
    QVERIFY(file.open(QIODevice::Append));
    const QDateTime died = QDateTime::currentDateTime().addSecs(-60);
    QVERIFY(file.setFileTime(died, QFileDevice::FileModificationTime));
    file.close();

    // The next start, on the same top folder.
    ScriptedKestPhone* engine = nullptr;
    TSipPhoneForm next([&engine] {
        auto made = std::make_unique<ScriptedKestPhone>();
        engine = made.get();
        return made;
    }, w.fixture->paths);
    const StoredCall closed = storedCalls(w.database, HistoryTable::Received).first();
    QVERIFY(!closed.fim.isNull());
    QVERIFY2(qAbs(closed.fim.secsTo(died)) <= 2, qPrintable(closed.fim.toString(Qt::ISODate)));
    const QList<StoredCall> placedAfter = storedCalls(w.database, HistoryTable::Placed);
    QCOMPARE(placedAfter.first().fim, placed.first().fim);
    QVERIFY(qAbs(placedAfter.last().fim.secsTo(died)) <= 2);
    QCOMPARE(journal.entries(),
             (QList<OpenRowsJournal::Entry>{{HistoryTable::Placed, 999, QStringLiteral("outro-servidor")}}));
}

// The database is gone while calls are made: the operator sees the error once, each call is recorded all the same
// and its row waits on the workstation; when the server is back the rows are written with their own time, number
// and end, and the recordings take their history names.
void TestCallHistory::callsDuringAnOutageAreWrittenWhenTheServerIsBack()
{
    if (DataTestBackend::isPostgreSql())
        QSKIP("the SQLite file is the server that goes away here; a hung PostgreSQL has a test of its own");
    DataWindow w;
    ScriptedKestPhone& engine = *w.fixture->engine;
    const QString server = w.database.server;
    w.form().UniConnection1().disconnect();
    QVERIFY(QFile::rename(server, server + QStringLiteral(".fora")));

    const QDateTime dialled = QDateTime::currentDateTime();
    dial(w, QStringLiteral("sip:100@pbx"));
    answerIncoming(w, QStringLiteral("sip:2001@pbx"), 2);
    QCOMPARE(w.fixture->errorTexts().size(), 2);
    const QString placedId = w.form().Calls().GetLine(1).PendingRowId;
    const QString receivedId = w.form().Calls().GetLine(2).PendingRowId;
    QVERIFY(!placedId.isEmpty() && !receivedId.isEmpty() && placedId != receivedId);
    QCOMPARE(engine.count(QStringLiteral("StartRecording(1,%1)").arg(w.fixture->paths.pendingRecordingBase(placedId))),
             1);
    emit engine.OnEstablishedCall(QStringLiteral("Call established"), 1);
    emit engine.OnEstablishedCall(QStringLiteral("Call established"), 2);
    emit engine.OnClearedCall(QStringLiteral("Call completed"), 0, 1);
    emit engine.OnClearedCall(QStringLiteral("Call completed"), 0, 2);
    // The engine has put both recordings in place under their provisional names.
    for (const QString& id : {placedId, receivedId}) {
        QFile audio(w.fixture->paths.pendingRecordingBase(id) + QStringLiteral(".wav"));
        QVERIFY(audio.open(QIODevice::WriteOnly));
        audio.write(QByteArray(200, 'a') + id.toUtf8());
    }
    // The placed call's is final, with its checksum; the answered call's is not yet.
    QVERIFY(RecordingChecksum::write(w.fixture->paths.pendingRecordingBase(placedId) + QStringLiteral(".wav")));
    // Still away: nothing changes, nothing is shown.
    w.form().Calls().WritePendingRows();
    QCOMPARE(PendingRows(w.fixture->paths.pendingRowsFile()).entries().size(), 2);

    QVERIFY(QFile::rename(server + QStringLiteral(".fora"), server));
    w.form().Calls().WritePendingRows();
    QVERIFY(PendingRows(w.fixture->paths.pendingRowsFile()).entries().isEmpty());
    const QList<StoredCall> placed = storedCalls(w.database, HistoryTable::Placed);
    const QList<StoredCall> received = storedCalls(w.database, HistoryTable::Received);
    QCOMPARE(placed.size(), 1);
    QCOMPARE(received.size(), 1);
    QCOMPARE(placed.first().numero, QStringLiteral("sip:100@pbx"));
    QCOMPARE(received.first().numero, QStringLiteral("2001"));
    QCOMPARE(placed.first().login, QStringLiteral("op1"));
    QVERIFY(!placed.first().fim.isNull() && !received.first().fim.isNull());
    QVERIFY(qAbs(SqlDialect::readDateTime(placed.first().dataHora).secsTo(dialled)) <= 2);
    for (const auto& [table, id, key] : {std::tuple{HistoryTable::Placed, placedId, placed.first().ligacao},
                                         std::tuple{HistoryTable::Received, receivedId, received.first().ligacao}}) {
        const QString named = (table == HistoryTable::Placed ? w.fixture->paths.placedRecordingBase(key)
                                                             : w.fixture->paths.receivedRecordingBase(key)) +
                              QStringLiteral(".wav");
        QFile audio(named);
        QVERIFY2(audio.open(QIODevice::ReadOnly), qPrintable(named));
        QVERIFY(audio.readAll().endsWith(id.toUtf8()));
        QVERIFY(!QFile::exists(w.fixture->paths.pendingRecordingBase(id) + QStringLiteral(".wav")));
        // A checksum names the recording's new name; none appears for one that had none.
        QCOMPARE(RecordingChecksum::matches(named), table == HistoryTable::Placed);
        QCOMPARE(QFile::exists(RecordingChecksum::fileFor(named)), table == HistoryTable::Placed);
        QVERIFY(!QFile::exists(
            RecordingChecksum::fileFor(w.fixture->paths.pendingRecordingBase(id) + QStringLiteral(".wav"))));
    }
    QCOMPARE(w.fixture->errorTexts().size(), 2);
}

QTEST_MAIN(TestCallHistory)
#include "tst_call_history.moc"
