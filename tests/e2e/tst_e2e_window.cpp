// The operator's roads end to end: the real main window on the real SIP engine and an SQLite database, against
// two baresip peers that the test fixture (baresip-peers.sh) starts on 127.0.0.1 in E2E_PEERS_DIR. Peer "a" is
// sip:2001@127.0.0.1:5290 (console 5296), peer "b" sip:2002@127.0.0.1:5293 (console 5297); both answer every call
// on their own and send a tone (a: 1000 Hz, b: 1700 Hz).
#include "SoundServerTools.h"
#include "tests/e2e/E2eSupport.h"

using namespace E2e;

// The slots share only the two peer consoles and the peers behind them. Each test makes its own
// TopFolder, with its own port (5261, 5263, 5265, 5267 and 5269, the last moving to 5271), and its
// own PhoneWindow, so none depends on the rows or settings of another. Where a peer dials in, the
// port is repeated in the "/dial" text and has to change together with the TopFolder's.
class TestE2eWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. The consoles then stay for the whole run, so
    // what they have collected spans several tests.
    void initTestCase()
    {
        consoleA = std::make_unique<PeerConsole>(ConsoleA);
        consoleB = std::make_unique<PeerConsole>(ConsoleB);
    }
    // The consoles are not members of this class, so without the reset they would live past the
    // QApplication that QTEST_MAIN keeps in main().
    void cleanupTestCase()
    {
        consoleA.reset();
        consoleB.reset();
    }
    void cleanup();
    void placedCallIsListedRecordedAndClosed();
    void answeredCallWritesNumberRowAndReplayableRecording();
    void tonesHoldAndTextMessagesBothWays();
    void secondCallerTakesLineTwoAndLeavesFirstDialog();
    void settingsSurviveRestart();
};

// Whatever a failed test left going at the peers ends before the next one.
void TestE2eWindow::cleanup()
{
    // Qt Test calls this after a failed test too, where a check returned early and the hang-up at
    // the end of the test was skipped. The test's own window is a local and already gone by now,
    // so only the peers' side can still be busy.
    tellPeer(ConsoleA, "/hangup");
    tellPeer(ConsoleB, "/hangup");
    QTest::qWait(300);
}

// One outgoing call followed from the click to the closed history row. While the call is up the
// row must exist with a null end, and its key names the recording; after the hang-up the same row
// must have an end and the recording must pass its check.
void TestE2eWindow::placedCallIsListedRecordedAndClosed()
{
    // Declared before the window so that it is destroyed after it: the window works on the paths
    // and the database in this folder until its own end.
    TopFolder folder(5261);
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));

    w.ui().AddressComboBox->setEditText(PeerA);
    w.ui().StartCallBtn->click();
    // Checked without waiting, so the click itself has to write this line before it returns. The
    // position found also serves as the starting point below: the ringing and the end of the call
    // must be logged after it.
    const int dialled = w.logLine(QStringLiteral("Chamando ") + PeerA + QStringLiteral("..."));
    QVERIFY2(dialled >= 0, qPrintable(w.describe()));
    QCOMPARE(w.ui().StartCallBtn->text(), QStringLiteral("Desligar"));

    // The "[x]" in the caption is the sign of a connected call that the tests wait for; after the
    // hang-up the plain "Linha 1" must come back.
    QTRY_VERIFY2_WITH_TIMEOUT(w.ui().Line1Button->text() == QStringLiteral("[x]Linha 1"), qPrintable(w.describe()),
                              Timeout);
    QVERIFY2(w.logLine(QStringLiteral("Alerta Remoto: 180"), dialled) > dialled, qPrintable(w.describe()));
    QCOMPARE(w.ui().ConnectionsListBox->count(), 1);
    QVERIFY2(w.ui().ConnectionsListBox->item(0)->text().contains(QStringLiteral("sip:2001@127.0.0.1")),
             qPrintable(w.ui().ConnectionsListBox->item(0)->text()));

    // The row is read while the call is still going on: it must already be there, with login and
    // dialled address, and with no end yet.
    const QList<StoredCall> rows = storedCalls(folder.database, HistoryTable::Placed);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().login, Login);
    QCOMPARE(rows.first().numero, PeerA);
    QVERIFY(rows.first().fim.isNull());
    const QString recording = folder.paths.placedRecordingBase(rows.first().ligacao) + QStringLiteral(".wav");
    // Only the file's existence is asked for here. Its content is judged after the hang-up, when
    // nothing more is added to it.
    QVERIFY2(QFile::exists(recording), qPrintable(w.describe()));

    // The peer's tone flows for a while; with a sound server (the run that gives the program one), the operator hears
    // it on the headset.
    if (qEnvironmentVariableIsSet("PULSE_SERVER")) {
        QVERIFY2(w.logLine(QStringLiteral("Áudio pelo servidor de som")) >= 0, qPrintable(w.describe()));
        QVERIFY(SoundServerTools::heardWithin(QStringLiteral("headset"), ToneA, 5000));
    }
    // Keeps the call up for another 2.5 s so that there is some sound to record before the
    // hang-up.
    QTest::qWait(2500);
    // The same button dials and hangs up; its caption, "Desligar" now and "Ligar" when idle, tells
    // which of the two a click does.
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed")) > dialled, qPrintable(w.describe()), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(w.ui().Line1Button->text(), QStringLiteral("Linha 1"), Timeout);
    QCOMPARE(w.ui().StartCallBtn->text(), QStringLiteral("Ligar"));
    QCOMPARE(w.ui().ConnectionsListBox->count(), 0);
    // Read once, without a retry: the row must have its end by the time the line's button is back
    // to its plain caption.
    QVERIFY(!storedCalls(folder.database, HistoryTable::Placed).first().fim.isNull());
    QCOMPARE(w.window->Calls().currentPlacedCallId(), 0);

    // recordingProblem() gives an empty text when it finds nothing wrong. It is asked again until
    // then, as the file may be finished a little after the call's end is logged.
    QTRY_VERIFY2_WITH_TIMEOUT(recordingProblem(recording).isEmpty(), qPrintable(recordingProblem(recording)), Timeout);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

// An incoming call answered through its dialog. It must leave the caller's digits in the number
// file, a second row in the received calls and a recording that the history tab can play back.
void TestE2eWindow::answeredCallWritesNumberRowAndReplayableRecording()
{
    TopFolder folder(5263);
    // A row from yesterday gives the order something to be checked against: the new call must come
    // last in storedCalls() but first in the grid.
    insertReceivedCall(folder.database, QDateTime::currentDateTime().addDays(-1), QStringLiteral("5550000"));
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);

    QString caller;
    Script script;
    // A step returns false as long as its dialog is not up, and true once it has done its work.
    script.add(QStringLiteral("dialog on line 1"), [&] {
        TIncomingCallForm* dialog = incomingDialog(1);
        if (!dialog)
            return false;
        // Read before the click, while the dialog is certain to be there still.
        caller = dialog->CallerEdit->text();
        dialog->YesButton->click();
        return true;
    });
    script.start();
    tellPeer(ConsoleA, "/dial sip:op1@127.0.0.1:5263");
    QTRY_VERIFY2_WITH_TIMEOUT(script.finished(), qPrintable(w.describe()), Timeout + 5000);
    QVERIFY2(script.succeeded(), qPrintable(script.where() + QLatin1Char('\n') + w.describe()));
    QVERIFY2(caller.contains(QStringLiteral("sip:2001@127.0.0.1")), qPrintable(caller));

    QTRY_VERIFY2_WITH_TIMEOUT(w.ui().Line1Button->text() == QStringLiteral("[x]Linha 1"), qPrintable(w.describe()),
                              Timeout);
    const QString digits = CallerDigits(caller);
    QVERIFY2(digits.startsWith(QStringLiteral("2001127001")), qPrintable(digits));
    // The whole file is compared: the digits and one CR LF, with nothing left before or after
    // them.
    QCOMPARE(readAll(folder.paths.callerNumberFile()), digits.toLatin1() + "\r\n");
    QCOMPARE(w.ui().ConnectionsListBox->count(), 1);
    QVERIFY(w.ui().ConnectionsListBox->item(0)->text().contains(QStringLiteral("sip:2001@127.0.0.1")));

    const QList<StoredCall> rows = storedCalls(folder.database, HistoryTable::Received);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.last().login, Login);
    QCOMPARE(rows.last().numero, digits);
    QVERIFY(rows.last().fim.isNull());
    // The key is kept because the row's recording is looked for only after the hang-up.
    const qint64 key = rows.last().ligacao;
    const QString recording = folder.paths.receivedRecordingBase(key) + QStringLiteral(".wav");

    QTest::qWait(2500);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY(!storedCalls(folder.database, HistoryTable::Received).last().fim.isNull());
    QTRY_VERIFY2_WITH_TIMEOUT(recordingProblem(recording).isEmpty(), qPrintable(recordingProblem(recording)), Timeout);

    // The received-calls tab lists the call first; its replay button plays the recording on this computer.
    w.ui().PageControl1->setCurrentWidget(w.ui().TabSheet3);
    const QAbstractItemModel* model = w.ui().CRDBGrid2->model();
    QVERIFY(model);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 2, Timeout);
    // Collects the texts of one row, cell by cell. contains() on a QStringList compares whole
    // entries, so the checks below need a cell that equals the number, not one that merely
    // includes it.
    const auto rowText = [model](int row) {
        QStringList texts;
        for (int column = 0; column < model->columnCount(); ++column)
            texts.append(model->index(row, column).data().toString());
        return texts;
    };
    QVERIFY2(rowText(0).contains(digits), qPrintable(rowText(0).join(QLatin1Char('|'))));
    QVERIFY2(rowText(1).contains(QStringLiteral("5550000")), qPrintable(rowText(1).join(QLatin1Char('|'))));
    w.ui().CRDBGrid2->selectRow(0);

    // The log's length before the click; the searches below start there, so a line from earlier in
    // the call cannot pass for the result of the replay.
    const int before = w.log().size();
    w.ui().Button4->click();
    // Either line ends the wait. A "PlayFile" line makes the next check fail at once instead of
    // after the full timeout.
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Play Finalizada"), before) >= 0 ||
                                  w.logLine(QStringLiteral("PlayFile"), before) >= 0,
                              qPrintable(w.describe()), Timeout);
    QVERIFY2(w.logLine(QStringLiteral("PlayFile"), before) < 0, qPrintable(w.describe()));
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

void TestE2eWindow::tonesHoldAndTextMessagesBothWays()
{
    // Peer a's contact is this port: its "/message" comes here.
    TopFolder folder(5265);
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);

    w.ui().AddressComboBox->setEditText(PeerA);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.ui().Line1Button->text() == QStringLiteral("[x]Linha 1"), qPrintable(w.describe()),
                              Timeout);

    // Keypad: "1", "5", "#".
    const auto events = [](const char* tone) { return peerLog("a").count(QByteArray("received event: ") + tone); };
    const qsizetype ones = events("'1'"), fives = events("'5'"), hashes = events("'#'");
    // Indexes into DtmfKeys, which run along the keypad's rows of three: 0 is "1", 4 is the middle
    // of the second row, "5", and 11 is the last key, "#".
    for (int key : {0, 4, 11}) {
        w.ui().DtmfKeys.at(key)->click();
        QTest::qWait(300);
    }
    QTRY_VERIFY_WITH_TIMEOUT(events("'1'") > ones, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(events("'5'") > fives, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(events("'#'") > hashes, Timeout);

    // The peer's keys appear beside "Entrada".
    tellPeer(ConsoleA, "/sndcode 79*");
    // The label must show exactly these three keys in the order sent, so it has to gather them and
    // not just show the latest.
    QTRY_COMPARE_WITH_TIMEOUT(w.ui().UserInputLabel->text(), QStringLiteral("79*"), Timeout);

    // Hold and back.
    w.ui().HoldButton->click();
    // The caption names what the next click will do: "Recuperar" while the call is held, "Reter"
    // once it is back. It is compared without waiting, so it must have changed by the time the log
    // line appears.
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Linha: 1 Aguardando")) >= 0, qPrintable(w.describe()), Timeout);
    QCOMPARE(w.ui().HoldButton->text(), QStringLiteral("Recuperar"));
    w.ui().HoldButton->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Linha: 1 Recuperada")) >= 0, qPrintable(w.describe()), Timeout);
    QCOMPARE(w.ui().HoldButton->text(), QStringLiteral("Reter"));
    QCOMPARE(w.ui().Line1Button->text(), QStringLiteral("[x]Linha 1"));

    // A text to the peer, addressed as dialled.
    const QByteArray text = "Bom dia, baresip";
    QString offeredAddress;
    Script script;
    script.add(QStringLiteral("send-text dialog"), [&] {
        auto* form = modal<TSendTextForm>();
        if (!form)
            return false;
        offeredAddress = form->AddrEdit()->text();
        form->MessageEdit()->setText(QString::fromLatin1(text));
        form->SendButton()->click();
        return true;
    });
    // Started before the click, because a modal dialog can keep click() from returning until it is
    // closed, and it is the script that closes it.
    script.start();
    w.ui().SendTextButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(script.finished(), Timeout + 5000);
    QVERIFY2(script.succeeded(), qPrintable(script.where()));
    QCOMPARE(offeredAddress, PeerA);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Mensagem Enviada com Sucesso: ") + PeerA) >= 0,
                              qPrintable(w.describe()), Timeout);
    // The console's output is searched as a whole; only its last 2000 bytes go into the failure
    // message.
    QTRY_VERIFY2_WITH_TIMEOUT(consoleA->output().contains(text), consoleA->output().right(2000).constData(), Timeout);

    // And one from the peer.
    tellPeer(ConsoleA, "/message Oi VONTEL");
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("\"Oi VONTEL\" Recebendo: ")) >= 0, qPrintable(w.describe()),
                              Timeout);
    // The entry just found must also name the sender. at() needs a valid index, which the wait
    // above has made sure of.
    QVERIFY(w.log().at(w.logLine(QStringLiteral("\"Oi VONTEL\" Recebendo: "))).contains(QStringLiteral("2001")));

    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

// Peer a calls and its dialog waits; peer b calls meanwhile. b's dialog names line 2 and is refused; a's dialog is
// still up and a's call still rings, and answering it then connects line 1.
void TestE2eWindow::secondCallerTakesLineTwoAndLeavesFirstDialog()
{
    TopFolder folder(5267);
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);

    QString secondCaller;
    // The steps only note what they see and the checks follow after the script: QVERIFY leaves its
    // function with a plain return, which a lambda returning bool does not allow.
    bool firstShownWithSecond = false;
    bool firstShownAfterRefusal = false;
    QElapsedTimer sinceRefusal;
    Script script;
    script.add(QStringLiteral("first dialog"), [&] {
        if (!incomingDialog(1))
            return false;
        tellPeer(ConsoleB, "/dial sip:op1@127.0.0.1:5267");
        return true;
    });
    script.add(QStringLiteral("second dialog"), [&] {
        TIncomingCallForm* second = incomingDialog(2);
        if (!second)
            return false;
        secondCaller = second->CallerEdit->text();
        // Looked up before the refusal, to prove that both dialogs were up at the same moment.
        firstShownWithSecond = incomingDialog(1) != nullptr;
        second->NoButton->click();
        sinceRefusal.start();
        return true;
    });
    script.add(QStringLiteral("second call gone"), [&] {
        // Line 2's connection is gone once the engine has ended b's call; a little longer for stray events.
        if (!w.window->Calls().lines().at(1).Connections.isEmpty() || sinceRefusal.elapsed() < 1500)
            return false;
        TIncomingCallForm* first = incomingDialog(1);
        firstShownAfterRefusal = first != nullptr;
        if (first)
            first->YesButton->click();
        // The step ends even if a's dialog has gone, so that firstShownAfterRefusal reports the
        // failure rather than a script that ran out of time.
        return true;
    });
    script.start();
    tellPeer(ConsoleA, "/dial sip:op1@127.0.0.1:5267");
    QTRY_VERIFY2_WITH_TIMEOUT(script.finished(), qPrintable(w.describe()), 3 * Timeout);
    QVERIFY2(script.succeeded(), qPrintable(script.where() + QLatin1Char('\n') + w.describe()));
    QVERIFY2(secondCaller.contains(QStringLiteral("sip:2002@127.0.0.1")), qPrintable(secondCaller));
    QVERIFY(firstShownWithSecond);
    QVERIFY2(firstShownAfterRefusal, qPrintable(w.describe()));

    // a's call is answered on line 1 and is the one recorded and numbered; b left nothing behind.
    QTRY_VERIFY2_WITH_TIMEOUT(w.ui().Line1Button->text() == QStringLiteral("[x]Linha 1"), qPrintable(w.describe()),
                              Timeout);
    QCOMPARE(w.ui().Line2Button->text(), QStringLiteral("Linha 2"));
    QVERIFY(readAll(folder.paths.callerNumberFile()).startsWith("2001127001"));
    const QList<StoredCall> rows = storedCalls(folder.database, HistoryTable::Received);
    // The refused call must not have written a row: a's is the only one.
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows.first().numero.startsWith(QStringLiteral("2001")));

    QTest::qWait(1500);
    w.window->SelectLine(1);
    QTRY_COMPARE_WITH_TIMEOUT(w.window->Calls().currentLineId(), 1, Timeout);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed. Linha: 1")) >= 0 ||
                                  w.logLine(QStringLiteral("Linha: 1. Status: 0")) >= 0,
                              qPrintable(w.describe()), Timeout);
    const QString recording = folder.paths.receivedRecordingBase(rows.first().ligacao) + QStringLiteral(".wav");
    QTRY_VERIFY2_WITH_TIMEOUT(recordingProblem(recording).isEmpty(), qPrintable(recordingProblem(recording)), Timeout);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

// Changes the port and the codec order in one run of the window, then checks them in a second run:
// in the log, on the socket, in the dialog and in a real call.
void TestE2eWindow::settingsSurviveRestart()
{
    TopFolder folder(5269, QStringLiteral("127.0.0.1"));
    QStringList chosenOrder;
    QString portBefore;
    bool networkKept = false;
    {
        // The block ends this window's life before the second one is made on the same folder, as a
        // restart would.
        PhoneWindow w(folder.paths);
        QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);

        Script script;
        script.add(QStringLiteral("settings dialog"), [&] {
            auto* form = modal<TSettingsForm>();
            if (!form)
                return false;
            auto* port = form->findChild<QLineEdit*>(QStringLiteral("SipPortEdit"));
            auto* codecs = form->findChild<QListWidget*>(QStringLiteral("CodecsListBox"));
            auto* up = form->findChild<QPushButton*>(QStringLiteral("MoveUpButton"));
            auto* ok = form->findChild<QPushButton*>(QStringLiteral("OkButton"));
            // The widgets are found by object name. If one is missing, the dialog is still closed
            // so that the test does not hang in it; portBefore then stays empty and its comparison
            // below fails.
            if (!port || !codecs || !up || !ok) {
                form->reject();
                return true;
            }
            portBefore = port->text();
            port->setText(QStringLiteral("5271"));
            // PCMA first.
            const QList<QListWidgetItem*> pcma = codecs->findItems(QStringLiteral("PCMA/8000"), Qt::MatchExactly);
            if (pcma.size() == 1) {
                codecs->setCurrentItem(pcma.first());
                pcma.first()->setSelected(true);
                // Each click moves the selected codec up one row, so from row 2 it takes two
                // clicks; the row is read afresh every time.
                while (codecs->row(pcma.first()) > 0)
                    up->click();
            }
            for (int i = 0; i < codecs->count(); ++i) {
                // Only ticked codecs count, in the order shown; the same rule is used after the
                // restart, so the two lists can be compared directly.
                if (codecs->item(i)->checkState() == Qt::Checked)
                    chosenOrder.append(codecs->item(i)->text());
            }
            ok->click();
            return true;
        });
        script.start();
        w.ui().SettingsMenu->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(script.finished(), Timeout + 5000);
        QVERIFY2(script.succeeded(), qPrintable(script.where()));
        QCOMPARE(portBefore, QStringLiteral("5269"));
        QVERIFY2(!chosenOrder.isEmpty() && chosenOrder.first() == QStringLiteral("PCMA/8000"),
                 qPrintable(chosenOrder.join(QLatin1Char(','))));
        QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));

        const QString stored = QString::fromUtf8(readAll(folder.paths.configFile()));
        QVERIFY2(stored.contains(QStringLiteral("ListenPort=5271")), qPrintable(stored));
        // The names are stored with a bar after each, the last included: PCMA/8000 and PCMU/8000
        // would give "PCMA/8000|PCMU/8000|".
        QVERIFY2(stored.contains(QStringLiteral("CodecOrder=") + chosenOrder.join(QLatin1Char('|')) + QLatin1Char('|')),
                 qPrintable(stored));
        // Only noted here and checked near the end, so that a lost address does not keep the port
        // and codec checks from running.
        networkKept = stored.contains(QStringLiteral("ActiveNetworkInterface=127.0.0.1"));
    }

    // The program starts again on the same folder.
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY2(w.logLine(QStringLiteral("5271")) >= 0, qPrintable(w.describe()));
    QUdpSocket probe;
    // A bind that fails is the wanted result: DontShareAddress asks for the port alone, which the
    // system refuses while the engine holds it.
    QVERIFY2(!probe.bind(QHostAddress::LocalHost, 5271, QAbstractSocket::DontShareAddress),
             "nothing listens on the new port");

    QString shownPort;
    QStringList shownOrder;
    Script script;
    script.add(QStringLiteral("settings dialog again"), [&] {
        auto* form = modal<TSettingsForm>();
        if (!form)
            return false;
        // No null checks are needed here: the first run would have failed had it not found these
        // widgets under the same names.
        shownPort = form->findChild<QLineEdit*>(QStringLiteral("SipPortEdit"))->text();
        auto* codecs = form->findChild<QListWidget*>(QStringLiteral("CodecsListBox"));
        for (int i = 0; i < codecs->count(); ++i) {
            if (codecs->item(i)->checkState() == Qt::Checked)
                shownOrder.append(codecs->item(i)->text());
        }
        // Closed without OK, so that looking at the settings does not write them again.
        form->reject();
        return true;
    });
    script.start();
    w.ui().SettingsMenu->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(script.finished(), Timeout + 5000);
    QCOMPARE(shownPort, QStringLiteral("5271"));
    QCOMPARE(shownOrder, chosenOrder);

    // The engine lists this machine's addresses, so the dialog kept the loopback address the folder started with.
    QVERIFY2(networkKept, "OK in the settings dialog cleared ActiveNetworkInterface (127.0.0.1)");

    // The engine offers the codecs in that order: the peer, which takes PCMU and PCMA, answers with PCMA.
    w.ui().AddressComboBox->setEditText(PeerA);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.ui().Line1Button->text() == QStringLiteral("[x]Linha 1"), qPrintable(w.describe()),
                              Timeout);
    QVERIFY(w.engine());
    // Asked until it matches, since the codec may be known a little later than the line's button
    // shows the call.
    QTRY_COMPARE_WITH_TIMEOUT(w.engine()->callCodec(1), QStringLiteral("PCMA/8000"), Timeout);
    w.ui().StartCallBtn->click();
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed")) >= 0, qPrintable(w.describe()), Timeout);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

// The class with Q_OBJECT stands in this .cpp, so its moc output has to be included after it;
// without that the program does not link.
QTEST_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
