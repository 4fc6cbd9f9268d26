// The call model without a window: a scripted engine, a real database (VONTEL_TEST_BACKEND), no widgets.
#include "core/VontelError.h"
#include "data/TCallHistory.h"
#include "data/TDatabaseConnection.h"
#include "telephony/TCallModel.h"
#include "tests/data/DataTestBackend.h"
#include "tests/support/ScriptedKestPhone.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using DataTestBackend::StoredCall;
using DataTestBackend::storedCalls;

// A workstation's call logic on a fresh database: the model, its call log, the engine double.
struct Station
{
    QTemporaryDir temp;
    VontelPaths paths{temp.path()};
    DataTestBackend::Database database = DataTestBackend::prepare(temp.path());
    TDatabaseConnection connection{database.settings};
    TCallHistory history{connection, paths};
    ScriptedKestPhone engine;
    TCallModel calls{history, paths};

    Station()
    {
        engine.config.values.insert(QStringLiteral("RegUser"), QStringLiteral("op1"));
        QString error;
        if (!connection.connectTo(database.server, database.settings.password, &error))
            qFatal("%s", qPrintable(error));
        history.setServerName(database.server);
        history.setLoginSource([this] { return engine.Config()->OperatorLogin(); });
        calls.setEngine(&engine);
        calls.AttachEngineHandlers();
        calls.ResetLines();
    }
};

} // namespace

class TestCallModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QDir().mkpath(QDir::tempPath())); }
    void eachCallOfSeveralLinesClosesItsOwnRow_data();
    void eachCallOfSeveralLinesClosesItsOwnRow();
    void engineEventsReachTheViewAsChanges();
    void callCompletedOnAnotherLineLeavesOpenRowsOpen();
    void incomingCallIsDecidedBeforeTheOperatorIsAsked_data();
    void incomingCallIsDecidedBeforeTheOperatorIsAsked();
};

void TestCallModel::eachCallOfSeveralLinesClosesItsOwnRow_data()
{
    QTest::addColumn<int>("firstToEnd");
    QTest::newRow("the answered call ends first") << 2;
    QTest::newRow("the placed call ends first") << 1;
}

// Line 1 places a call; a caller rings on line 2 and is answered. Each call has its row and its recording, and the
// end of one writes FIM into its own row only.
void TestCallModel::eachCallOfSeveralLinesClosesItsOwnRow()
{
    QFETCH(int, firstToEnd);
    Station s;
    QSignalSpy changed(&s.calls, &TCallModel::lineChanged);

    s.calls.PlaceCall(QStringLiteral("sip:2001@pbx"));
    QCOMPARE(changed.value(0).value(0).toInt(), 1);
    QVERIFY(s.calls.GetLine(1).IsCalling);
    const QList<StoredCall> placed = storedCalls(s.database, HistoryTable::Placed);
    QCOMPARE(placed.size(), 1);
    QCOMPARE(placed.first().numero, QStringLiteral("sip:2001@pbx"));
    QCOMPARE(placed.first().login, QStringLiteral("op1"));
    QVERIFY(placed.first().fim.isNull());
    QCOMPARE(s.calls.GetLine(1).PlacedCallId, placed.first().ligacao);
    QCOMPARE(
        s.engine.count(QStringLiteral("StartRecording(1,%1)").arg(s.paths.placedRecordingBase(placed.first().ligacao))),
        1);
    emit s.engine.OnEstablishedCall(QStringLiteral("Call established"), 1);

    emit s.engine.OnEstablishedConnection(QStringLiteral("sip:3003@pbx"), QStringLiteral("sip:op1@pbx"), 7, 2);
    emit s.engine.OnIncomingCall(QStringLiteral("sip:3003@pbx"), 2);
    s.calls.AnswerIncomingCall(2);
    QCOMPARE(s.engine.operations().mid(s.engine.operations().indexOf(QStringLiteral("SetCurrentLine(2)")), 2),
             (QStringList{QStringLiteral("SetCurrentLine(2)"), QStringLiteral("AnswerCall")}));
    const QList<StoredCall> received = storedCalls(s.database, HistoryTable::Received);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().numero, QStringLiteral("3003"));
    QCOMPARE(s.calls.GetLine(2).ReceivedCallId, received.first().ligacao);
    emit s.engine.OnEstablishedCall(QStringLiteral("Call established"), 2);

    const int secondToEnd = firstToEnd == 1 ? 2 : 1;
    emit s.engine.OnClearedCall(QStringLiteral("Call completed"), 0, firstToEnd);
    const bool placedFirst = firstToEnd == 1;
    QCOMPARE(storedCalls(s.database, HistoryTable::Placed).first().fim.isNull(), !placedFirst);
    QCOMPARE(storedCalls(s.database, HistoryTable::Received).first().fim.isNull(), placedFirst);
    QCOMPARE(s.calls.currentPlacedCallId(), placedFirst ? 0 : placed.first().ligacao);
    QCOMPARE(s.calls.currentReceivedCallId(), placedFirst ? received.first().ligacao : 0);
    QVERIFY(s.calls.GetLine(secondToEnd).IsCallEstablished);

    emit s.engine.OnClearedCall(QStringLiteral("Call completed"), 0, secondToEnd);
    QVERIFY(!storedCalls(s.database, HistoryTable::Placed).first().fim.isNull());
    QVERIFY(!storedCalls(s.database, HistoryTable::Received).first().fim.isNull());
    QCOMPARE(s.calls.currentPlacedCallId(), 0);
    QCOMPARE(s.calls.currentReceivedCallId(), 0);
    QVERIFY(s.calls.receivedRowsToClose().isEmpty() && s.calls.placedRowsToClose().isEmpty());
}

// What the window renders comes as change signals: the shown line's parties, a caller who left (for his dialog),
// a recording the call's end stopped, keypad input, and the parties a join moves.
void TestCallModel::engineEventsReachTheViewAsChanges()
{
    Station s;
    QSignalSpy current(&s.calls, &TCallModel::currentLineChanged);
    QSignalSpy added(&s.calls, &TCallModel::connectionAdded);
    QSignalSpy removed(&s.calls, &TCallModel::connectionRemoved);
    QSignalSpy gone(&s.calls, &TCallModel::callerGone);
    QSignalSpy recording(&s.calls, &TCallModel::recordingChanged);
    QSignalSpy input(&s.calls, &TCallModel::userInputChanged);
    QSignalSpy reset(&s.calls, &TCallModel::connectionsReset);
    QSignalSpy failed(&s.calls, &TCallModel::handlerFailed);

    // A party on a line not shown is kept, not listed.
    emit s.engine.OnEstablishedConnection(QStringLiteral("sip:a@pbx"), QString(), 11, 1);
    emit s.engine.OnEstablishedConnection(QStringLiteral("sip:b@pbx"), QString(), 12, 2);
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().value(0).toInt(), 11);
    // A handler's error ends that handler and goes up as the operator's text; the model goes on.
    emit s.engine.OnEstablishedConnection(QStringLiteral("sip:b@pbx"), QString(), 12, 2);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.takeFirst().value(0).toString(), QStringLiteral("Conexão 12 já existe na linha 2"));
    emit s.engine.OnEstablishedCall(QStringLiteral("Call established"), 1);
    emit s.engine.OnEstablishedCall(QStringLiteral("Call established"), 2);

    emit s.engine.OnToneReceived('5', 12, 2);
    emit s.engine.OnToneReceived(0xD800, 12, 2);
    QCOMPARE(s.calls.GetLine(2).UserInputString, QStringLiteral("5"));
    QCOMPARE(input.size(), 1);

    s.calls.StartRecording(1, s.temp.filePath(QStringLiteral("a.wav")));
    QCOMPARE(recording.takeFirst(), (QVariantList{1, true}));
    QCOMPARE(s.engine.calls.constLast(),
             QStringLiteral("StartRecording(1,%1)").arg(s.temp.filePath(QStringLiteral("a.wav"))));

    // Line 2 joins the call shown on line 1: its party is listed there from now on.
    QVERIFY(s.calls.JoinLine(2));
    QCOMPARE(reset.size(), 1);
    QCOMPARE(s.calls.GetLine(1).Connections.keys(), (QList<int>{11, 12}));
    QVERIFY(s.calls.GetLine(2).Connections.isEmpty());
    // The engine still names the party's own line when he leaves.
    emit s.engine.OnClearedConnection(12, 2);
    QCOMPARE(removed.takeFirst().value(0).toInt(), 12);
    QCOMPARE(gone.takeFirst().value(0).toInt(), 1);

    emit s.engine.OnClearedCall(QStringLiteral("Call completed"), 0, 1);
    QCOMPARE(recording.takeFirst(), (QVariantList{1, false}));
    QVERIFY(!s.calls.GetLine(1).IsCallRecordStarted);

    emit s.engine.OnLineSwiched(2);
    QCOMPARE(current.size(), 1);
    QCOMPARE(s.calls.currentLineId(), 2);
    emit s.engine.OnLineSwiched(7);
    QCOMPARE(failed.takeFirst().value(0).toString(), QStringLiteral("Linha inexistente: 7"));
    QCOMPARE(s.calls.currentLineId(), 2);
    QVERIFY(failed.isEmpty());
}

// "Call completed" in the log, from a call on another line or a notice, writes only the ends already due.
void TestCallModel::callCompletedOnAnotherLineLeavesOpenRowsOpen()
{
    Station s;
    QSignalSpy log(&s.calls, &TCallModel::statusLine);
    s.calls.PlaceCall(QStringLiteral("100"));
    emit s.engine.OnEstablishedCall(QStringLiteral("Call established"), 1);
    s.calls.LogStatus(QStringLiteral("Call completed: ended by the remote party"));
    QVERIFY(storedCalls(s.database, HistoryTable::Placed).first().fim.isNull());
    QVERIFY(s.calls.currentPlacedCallId() != 0);
    QCOMPARE(log.last().value(0).toString(), QStringLiteral("Call completed: ended by the remote party"));

    // The program ends with the call up: its row is closed now.
    s.calls.CloseAllHistoryRowsAtExit();
    QVERIFY(!storedCalls(s.database, HistoryTable::Placed).first().fim.isNull());
    QCOMPARE(s.calls.currentPlacedCallId(), 0);
}

void TestCallModel::incomingCallIsDecidedBeforeTheOperatorIsAsked_data()
{
    QTest::addColumn<bool>("autoAnswer");
    QTest::addColumn<int>("lineId");
    QTest::addColumn<bool>("callerLeaves");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("rowClosed");
    QTest::addRow("asked, then answered") << false << 2 << false << true << QString() << false;
    QTest::addRow("the engine answers on its own") << true << 2 << false << false << QString() << false;
    QTest::addRow("a line the phone does not have")
        << false << 7 << false << false << QStringLiteral("Linha inexistente: 7") << false;
    QTest::addRow("the caller leaves before the answer") << false << 2 << true << true << QString() << true;
}

// The model decides what an incoming call needs (auto-answer, the line, a caller who already left) before it asks;
// the answer then names only the line.
void TestCallModel::incomingCallIsDecidedBeforeTheOperatorIsAsked()
{
    QFETCH(bool, autoAnswer);
    QFETCH(int, lineId);
    QFETCH(bool, callerLeaves);
    QFETCH(bool, asked);
    QFETCH(QString, error);
    QFETCH(bool, rowClosed);
    Station s;
    s.calls.setAutoAnswerEnabled(autoAnswer);
    QSignalSpy incoming(&s.calls, &TCallModel::incomingCall);
    QSignalSpy failed(&s.calls, &TCallModel::handlerFailed);

    emit s.engine.OnIncomingCall(QStringLiteral("sip:3003@pbx"), lineId);
    QCOMPARE(failed.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty())
        QCOMPARE(failed.first().value(0).toString(), error);
    QCOMPARE(incoming.size(), asked ? 1 : 0);
    if (!asked) {
        QVERIFY(s.engine.operations().isEmpty());
        QVERIFY(storedCalls(s.database, HistoryTable::Received).isEmpty());
        return;
    }
    QCOMPARE(incoming.first(), (QVariantList{lineId, QStringLiteral("sip:3003@pbx")}));
    QVERIFY(s.calls.GetLine(lineId).IsRinging);

    if (callerLeaves)
        emit s.engine.OnClearedCall(QStringLiteral("Call completed: the caller gave up"), 0, lineId);
    s.calls.AnswerIncomingCall(lineId);
    QVERIFY(!s.calls.GetLine(lineId).IsRinging);
    QCOMPARE(s.engine.operations().mid(0, 2),
             (QStringList{QStringLiteral("SetCurrentLine(%1)").arg(lineId), QStringLiteral("AnswerCall")}));
    const QList<StoredCall> rows = storedCalls(s.database, HistoryTable::Received);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().numero, QStringLiteral("3003"));
    // A caller who already left has his row ended with his call.
    QCOMPARE(!rows.first().fim.isNull(), rowClosed);
    QCOMPARE(s.calls.currentReceivedCallId(), rowClosed ? 0 : rows.first().ligacao);
    QVERIFY(failed.isEmpty());
}

QTEST_GUILESS_MAIN(TestCallModel)
#include "tst_call_model.moc"
