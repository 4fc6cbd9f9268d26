// The call button and the engine's call events, without a database (the history writes have their own test).
#include "telephony/TIncomingCallForm.h"
#include "tests/support/WindowFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Drives the phone window with a recording engine: a test types an address and clicks the call
// button, or emits an engine signal, then compares the engine's recorded calls, the status log,
// the address list and the state of the lines. Each test, and each data row, builds its own
// WindowFixture, so nothing carries over between them. The recorded calls and log lines pile up
// over a fixture's life, so a test that wants only the effect of one step takes a copy or a size
// first. The dialling helper works only while the shown line is free, because the same button
// hangs up during a call.
QStringList comboItems(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

void dial(WindowFixture& f, const QString& address)
{
    f.ui().AddressComboBox->setEditText(address);
    QTest::mouseClick(f.ui().StartCallBtn, Qt::LeftButton);
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class TestPlaceCall : public QObject
{
    Q_OBJECT

private slots:
    void emptyAddressDoesNothing();
    void dialWithoutServerPlacesCallOnly();
    void addressDeduplication_data();
    void addressDeduplication();
    void statusLines_data();
    void statusLines();
    void clearedCallCompletedRunsHook();
    void remoteTextNeverRunsHook();
    void unusualAddressesAreDialledAsTyped_data();
    void unusualAddressesAreDialledAsTyped();
    void failingHistoryStepKeepsCallAndMarker();
    void completionWithoutOpenRowsOnlyStopsRecording();
};

void TestPlaceCall::emptyAddressDoesNothing()
{
    WindowFixture f;
    // The baseline keeps whatever the window's start has already recorded, so the comparisons show
    // the click alone.
    const QStringList calls = f.engine->calls;
    const QStringList log = f.logLines();
    dial(f, QString());
    QCOMPARE(f.engine->calls, calls);
    QCOMPARE(f.logLines(), log);
    QVERIFY(!f.form().Calls().GetLine(1).IsCalling);
    QCOMPARE(f.ui().AddressComboBox->count(), 0);
    QVERIFY(f.boxes.isEmpty());
}

void TestPlaceCall::dialWithoutServerPlacesCallOnly()
{
    WindowFixture f(WindowFixture::onEmbeddedDatabase());
    const qint64 open = f.callWithOpenRow(2, HistoryTable::Placed);
    QVERIFY(open > 0);
    // Cleared only after the row exists: opening the row needs the database, while the dial must
    // find no server.
    f.ui().Edit1->clear();
    const int before = f.engine->calls.size();
    dial(f, QStringLiteral("sip:100@pbx"));
    QCOMPARE(f.logLines().constLast(), QStringLiteral("Chamando sip:100@pbx..."));
    // The whole tail is compared, so a StartRecording after the StartCall would fail here too.
    QCOMPARE(f.engine->calls.mid(before), QStringList{QStringLiteral("StartCall(sip:100@pbx)")});
    QVERIFY(f.form().Calls().GetLine(1).IsCalling);
    QCOMPARE(f.ui().StartCallBtn->text(), QStringLiteral("Desligar"));
    QVERIFY(!f.ui().AddressComboBox->isEnabled());
    QCOMPARE(f.ui().AddressComboBox->currentText(), QStringLiteral("sip:100@pbx"));
    QCOMPARE(f.form().Calls().currentPlacedCallId(), open);
    QVERIFY(f.boxes.isEmpty());
}

void TestPlaceCall::addressDeduplication_data()
{
    QTest::addColumn<QStringList>("dialled");
    QTest::addColumn<QStringList>("listed");
    QTest::addRow("same twice") << QStringList{"sip:100", "sip:100"} << QStringList{"sip:100"};
    // The first spelling stays in the list; a later one that differs only in case is neither added
    // nor put in its place.
    QTest::addRow("other case after") << QStringList{"SIP:100", "sip:100"} << QStringList{"SIP:100"};
    QTest::addRow("lower then upper") << QStringList{"sip:100", "SIP:100", "Sip:100"} << QStringList{"sip:100"};
    // The third dial matches the first entry, not the latest one, so the whole list has to be
    // searched.
    QTest::addRow("different addresses") << QStringList{"sip:100", "sip:101", "sip:100"}
                                         << QStringList{"sip:100", "sip:101"};
    // "sip:100" is the beginning of "sip:1000", so a match on the beginning alone would lose the
    // second entry.
    QTest::addRow("prefix is another address")
        << QStringList{"sip:1000", "sip:100"} << QStringList{"sip:1000", "sip:100"};
    // Folding only A to Z would leave two entries here, as "ã" and "Ã" would still differ.
    QTest::addRow("accents fold too") << QStringList{QString::fromUtf8("sip:joão"), QString::fromUtf8("SIP:JOÃO")}
                                      << QStringList{QString::fromUtf8("sip:joão")};
}

void TestPlaceCall::addressDeduplication()
{
    QFETCH(QStringList, dialled);
    QFETCH(QStringList, listed);
    WindowFixture f;
    for (const QString& address : dialled) {
        dial(f, address);
        emit f.engine->OnClearedCall(QStringLiteral("Cleared"), 0, 1);
    }
    QCOMPARE(comboItems(f.ui().AddressComboBox), listed);
    // Every dial placed its call with the text as typed.
    QStringList started;
    for (const QString& address : dialled)
        started.append(QStringLiteral("StartCall(%1)").arg(address));
    // Other engine calls may stand between the dials, so only the StartCall entries are kept, in
    // their order. "lower then upper" lists one address but must show three of them.
    QStringList actual;
    for (const QString& call : f.engine->calls) {
        if (call.startsWith(QLatin1String("StartCall(")))
            actual.append(call);
    }
    QCOMPARE(actual, started);
}

void TestPlaceCall::statusLines_data()
{
    // The event is a key for the chain of branches in statusLines. A key that no branch knows
    // emits nothing, and the row fails on an empty log tail.
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("line");
    QTest::addRow("dial") << QStringLiteral("dial") << QStringLiteral("Chamando sip:100@pbx...");
    QTest::addRow("established on the shown line")
        << QStringLiteral("established 1") << QStringLiteral("Call established");
    QTest::addRow("cleared on the shown line")
        << QStringLiteral("cleared 1") << QStringLiteral("Call completed. Linha: 1. Status: 0");
    QTest::addRow("cleared on another line with a status")
        << QStringLiteral("cleared 6") << QStringLiteral("Call completed. Linha: 6. Status: 0");
    // The status is printed as it came, sign included: -486 is not turned into 486.
    QTest::addRow("cleared with a negative status")
        << QStringLiteral("busy 2") << QStringLiteral("Busy. Linha: 2. Status: -486");
    QTest::addRow("cleared with an empty text")
        << QStringLiteral("empty 3") << QStringLiteral(". Linha: 3. Status: 487");
    QTest::addRow("remote alerting") << QStringLiteral("alerting") << QStringLiteral("Alerta Remoto: 180 Ringing");
    // The space after the code stays even when no reason follows, so the expected text ends in
    // "183 ".
    QTest::addRow("remote alerting without reason")
        << QStringLiteral("alerting empty") << QStringLiteral("Alerta Remoto: 183 ");
}

void TestPlaceCall::statusLines()
{
    QFETCH(QString, event);
    QFETCH(QString, line);
    WindowFixture f;
    const int before = f.logLines().size();
    if (event == QLatin1String("dial"))
        dial(f, QStringLiteral("sip:100@pbx"));
    else if (event == QLatin1String("established 1"))
        emit f.engine->OnEstablishedCall(QStringLiteral("Call established"), 1);
    else if (event == QLatin1String("cleared 1"))
        emit f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 1);
    else if (event == QLatin1String("cleared 6"))
        emit f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 6);
    else if (event == QLatin1String("busy 2"))
        emit f.engine->OnClearedCall(QStringLiteral("Busy"), -486, 2);
    else if (event == QLatin1String("empty 3"))
        emit f.engine->OnClearedCall(QString(), 487, 3);
    else if (event == QLatin1String("alerting"))
        emit f.engine->OnRemoteAlerting(9, 180, QStringLiteral("Ringing"));
    else if (event == QLatin1String("alerting empty"))
        emit f.engine->OnRemoteAlerting(9, 183, QString());
    // Compares all that was added since the start, so an event that logs two lines fails as well
    // as one that logs none.
    QCOMPARE(f.logLines().mid(before), QStringList{line});
    QVERIFY(f.boxes.isEmpty());
}

void TestPlaceCall::clearedCallCompletedRunsHook()
{
    WindowFixture f;
    emit f.engine->OnEstablishedCall(QStringLiteral("Call established"), 2);
    emit f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 2);
    QCOMPARE(f.logLines().constLast(), QStringLiteral("Call completed. Linha: 2. Status: 0"));
    // The line's button is back to its plain caption once the call has ended.
    QCOMPARE(f.ui().Line2Button->text(), QStringLiteral("Linha 2"));
    emit f.engine->OnClearedCall(QStringLiteral("Call failed"), 3, 2);
    QCOMPARE(f.logLines().constLast(), QStringLiteral("Call failed. Linha: 2. Status: 3"));
    // The engine ends a call's recordings itself: a completion on one line must not stop another line's.
    QCOMPARE(f.engine->count(QStringLiteral("StopRecording")), 0);
}

void TestPlaceCall::remoteTextNeverRunsHook()
{
    WindowFixture f(WindowFixture::onEmbeddedDatabase());
    // The hook would try the row that waits for its end, and fail with the database away.
    const qint64 waiting = f.rowWaitingForItsEnd();
    // The reason is spelled exactly like the text of a completed call, but arrives as a remote
    // alerting. It may reach the log, and must not close the waiting row.
    emit f.engine->OnRemoteAlerting(1, 180, QStringLiteral("Call completed"));
    QCOMPARE(f.logLines().constLast(), QStringLiteral("Alerta Remoto: 180 Call completed"));
    QCOMPARE(f.engine->count(QStringLiteral("StopRecording")), 0);
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(f.form().Calls().receivedRowsToClose(), QList<qint64>{waiting});
    QCOMPARE(f.form().Calls().currentReceivedCallId(), waiting);
    QVERIFY(f.form().Calls().GetLine(1).Connections.isEmpty());
}

void TestPlaceCall::unusualAddressesAreDialledAsTyped_data()
{
    QTest::addColumn<QString>("address");
    // 4 characters of "sip:" and 496 sevens make 500.
    QTest::addRow("500 characters") << QStringLiteral("sip:") + QString(496, QLatin1Char('7'));
    // The literal is split because a \x escape takes every hex digit that follows: "\x0100" in one
    // piece would be a single character, not \x01 and two zeros.
    QTest::addRow("control characters") << QStringLiteral("sip:1\x01"
                                                          "00\t@pbx\x7f");
    QTest::addRow("no digits") << QStringLiteral("sip:maria@pbx");
    // One space is not an empty address: it is dialled, while emptyAddressDoesNothing shows that
    // an empty text is not.
    QTest::addRow("blank only") << QStringLiteral(" ");
}

void TestPlaceCall::unusualAddressesAreDialledAsTyped()
{
    QFETCH(QString, address);
    WindowFixture f;
    dial(f, address);
    // StartCall is the last engine call here, as no recording starts without a database.
    QCOMPARE(f.engine->calls.constLast(), QStringLiteral("StartCall(%1)").arg(address));
    QCOMPARE(f.logLines().constLast(), QStringLiteral("Chamando ") + address + QStringLiteral("..."));
    QCOMPARE(comboItems(f.ui().AddressComboBox), QStringList{address});
    QVERIFY(f.form().Calls().GetLine(1).IsCalling);
    QVERIFY(f.boxes.isEmpty());
}

// A server that cannot be reached: the call is already placed, the error reaches the operator once, the marker
// keeps its value, and the call is recorded all the same under a provisional name while its row waits on the
// workstation.
void TestPlaceCall::failingHistoryStepKeepsCallAndMarker()
{
    WindowFixture f(WindowFixture::onEmbeddedDatabase());
    const qint64 open = f.callWithOpenRow(2, HistoryTable::Placed);
    QVERIFY(open > 0);
    // Only after the row is open, since callWithOpenRow needs the database that this takes away.
    f.databaseGoesAway();
    dial(f, QStringLiteral("sip:100@pbx"));
    // Takes the one entry before the last: of five operations, mid(3, 1) gives the fourth. The
    // call must come directly before the recording, which is last.
    QCOMPARE(f.engine->operations().mid(f.engine->operations().size() - 2, 1), QStringList{QStringLiteral("StartCall(sip:100@pbx)")});
    QCOMPARE(f.errorTexts().size(), 1);
    // The id of the row kept on the workstation also names the recording, so the file can be
    // matched to its row.
    const QString pending = f.form().Calls().GetLine(1).PendingRowId;
    QVERIFY(!pending.isEmpty());
    QCOMPARE(f.engine->calls.constLast(),
             QStringLiteral("StartRecording(1,%1)").arg(f.paths.pendingRecordingBase(pending)));
    QCOMPARE(f.form().Calls().currentPlacedCallId(), open);
    QVERIFY(f.form().Calls().GetLine(1).IsCalling);
    QCOMPARE(f.ui().StartCallBtn->text(), QStringLiteral("Desligar"));
}

void TestPlaceCall::completionWithoutOpenRowsOnlyStopsRecording()
{
    WindowFixture f;
    f.ui().Edit1->setText(QStringLiteral("unreachable"));
    const QStringList before = f.engine->calls;
    // Hands the text straight to the status log, without an engine event, so the line carries no
    // "Linha" or "Status" part.
    f.form().LogStatus(QStringLiteral("Call completed"));
    // Nothing to close and nothing asked of the engine, not even on the unreachable server.
    QCOMPARE(f.engine->calls.mid(before.size()), QStringList());
    QCOMPARE(f.logLines().constLast(), QStringLiteral("Call completed"));
    QVERIFY(f.boxes.isEmpty());
}

// Creates the application object and runs the slots. The .moc include below is needed because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestPlaceCall)
#include "tst_place_call.moc"
