// How incoming calls end, against the rows they leave: the window on its own engine, called by an outside peer.
#include "tests/e2e/E2eSupport.h"
#include "tests/engine/EnginePhone.h"

using namespace E2e;

namespace {

// Values are filled by position from the SELECT in missedRows(), so the order of these fields must
// match the order of its columns.
struct MissedRow
{
    QString login, numero, endereco, motivo;
};

// Opens and closes a connection of its own on each call, so a test can poll it while the window is
// running and see what has reached the database. Rows come in LIGACAO order, which lets a test
// take rows[0] as the one with the lowest key.
QList<MissedRow> missedRows(const DataTestBackend::Database& database)
{
    QList<MissedRow> rows;
    const QString name = QStringLiteral("e2e-missed");
    {
        // The inner block destroys the query and the database handle before closeDirect() is given
        // the connection name; Qt complains about a connection that is removed while such objects
        // still use it.
        QSqlDatabase db = DataTestBackend::openDirect(database, name);
        QSqlQuery query(db);
        // A failed query aborts the run, because an empty list would pass for "no missed call",
        // which the answered row expects.
        if (!query.exec(
                QStringLiteral("SELECT LOGIN, NUMERO, ENDERECO, MOTIVO FROM LIGACOES_PERDIDAS ORDER BY LIGACAO")))
            qFatal("%s", qPrintable(query.lastError().text()));
        while (query.next())
            rows.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                         query.value(3).toString()});
    }
    DataTestBackend::closeDirect(name);
    return rows;
}

// Unscoped, so that a value compares directly with the int that the data table's "ending" column
// carries.
enum Ending
{
    Answered,
    CallerGivesUp,
    Refused,
    Away,
    Forwarded,
    RingsOut,
};

// The program's engine, with calls that ring out after a few seconds rather than two minutes.
KestPhoneFactory shortRingFactory(const VontelPaths& paths)
{
    // The paths are captured by value: the returned factory may be called after the caller's
    // reference has ended.
    return [paths]() -> std::unique_ptr<IKestPhone> {
        TCKestPhoneOptions options;
        options.useFiles = true;
        options.stateFolder = paths.engineStateFolder();
        options.ringLimitSeconds = 8;
        return std::make_unique<TCKestPhone>(options);
    };
}

} // namespace

class TestE2eMissed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void incomingCallEndings_data();
    void incomingCallEndings();
    void seventhCallIsMissedAsLinesBusy();
};

void TestE2eMissed::initTestCase()
{
    consoleA = std::make_unique<PeerConsole>(ConsoleA);
    consoleB = std::make_unique<PeerConsole>(ConsoleB);
}

// Runs after each data row, also after a failed one, so that a call left up does not reach into
// the next. Peer b is included because the forwarded row brings a call to it.
void TestE2eMissed::cleanup()
{
    tellPeer(ConsoleA, "/hangup");
    tellPeer(ConsoleB, "/hangup");
    QTest::qWait(500);
}

// Each row has a port of its own, 5351 to 5356, and the seventh-call test takes 5357, so no two
// windows of this test share one.
void TestE2eMissed::incomingCallEndings_data()
{
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("port");
    // The rows the call leaves: received calls, and the reason of the missed one (empty: none).
    QTest::addColumn<int>("received");
    QTest::addColumn<QString>("motivo");

    QTest::addRow("answered") << int(Answered) << 5351 << 1 << QString();
    QTest::addRow("caller gives up") << int(CallerGivesUp) << 5352 << 0 << QStringLiteral("desistência");
    QTest::addRow("refused") << int(Refused) << 5353 << 0 << QStringLiteral("recusada");
    QTest::addRow("away") << int(Away) << 5354 << 0 << QStringLiteral("não perturbe");
    QTest::addRow("forwarded") << int(Forwarded) << 5355 << 0 << QStringLiteral("encaminhada");
    QTest::addRow("rings out") << int(RingsOut) << 5356 << 0 << QStringLiteral("sem resposta");
}

void TestE2eMissed::incomingCallEndings()
{
    QFETCH(int, ending);
    QFETCH(int, port);
    QFETCH(int, received);
    QFETCH(QString, motivo);

    TopFolder folder(port);
    PhoneWindow w(folder.paths, ending == RingsOut ? shortRingFactory(folder.paths) : KestPhoneFactory());
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);
    // Do-not-disturb and forwarding must be in force before the peer dials, since they decide what
    // happens to the call on arrival.
    if (ending == Away)
        w.window->DoNotDisturbClick(true);
    if (ending == Forwarded) {
        IConfig* config = w.window->Engine()->Config();
        config->SetForwardAddress(PeerB);
        config->SetForwardWhen(QStringLiteral("always"));
        w.window->Engine()->ApplyConfig();
    }

    // Marks the end of peer b's log before the call; the forwarding check searches only what comes
    // after it, so "2001" from an earlier call cannot satisfy it.
    const qsizetype peerBLogged = peerLog("b").size();
    const QByteArray dial = "/dial sip:op1@127.0.0.1:" + QByteArray::number(port);
    Script script;
    // The away and forwarded rows expect no dialog, so their script gets no steps.
    const bool rings = ending == Answered || ending == CallerGivesUp || ending == Refused || ending == RingsOut;
    if (rings) {
        script.add(QStringLiteral("dialog"), [&] {
            TIncomingCallForm* dialog = incomingDialog(1);
            if (!dialog)
                return false;
            if (ending == Answered)
                dialog->YesButton->click();
            else if (ending == Refused)
                dialog->NoButton->click();
            else if (ending == CallerGivesUp)
                tellPeer(ConsoleA, "/hangup");
            return true;
        });
        script.add(QStringLiteral("dialog gone"), [&] { return incomingDialog(1) == nullptr; });
    }
    tellPeer(ConsoleA, dial);
    script.start();
    QVERIFY2(QTest::qWaitFor([&] { return script.finished(); }, Timeout + 5000) && script.succeeded(),
             qPrintable(script.where() + QLatin1Char('\n') + w.describe()));

    if (ending == Answered) {
        QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call established")) >= 0, qPrintable(w.describe()),
                                  Timeout);
        QTest::qWait(1000);
        tellPeer(ConsoleA, "/hangup");
        QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Call completed")) >= 0, qPrintable(w.describe()), Timeout);
        // The checks below include that no missed row exists. An absence cannot be polled for, so
        // a wrongly written row gets a second to appear.
        QTest::qWait(1000);
    } else {
        // The wait ends as soon as the row is stored, whichever way the call was lost.
        QTRY_COMPARE_WITH_TIMEOUT(missedRows(folder.database).size(), 1, Timeout);
    }
    if (ending == Forwarded) {
        // The caller reached the forwarding address, which answers by itself.
        QTRY_VERIFY2_WITH_TIMEOUT(peerLog("b").mid(peerBLogged).contains("2001"), peerLog("b").right(2000).constData(),
                                  Timeout);
    }

    QCOMPARE(storedCalls(folder.database, HistoryTable::Received).size(), received);
    const QList<MissedRow> rows = missedRows(folder.database);
    if (motivo.isEmpty()) {
        QVERIFY(rows.isEmpty());
        QCOMPARE(w.ui().MissedButton->text(), QStringLiteral("Perdidas"));
    } else {
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].login, Login);
        QCOMPARE(rows[0].motivo, motivo);
        QVERIFY2(rows[0].numero.startsWith(QStringLiteral("2001")), qPrintable(rows[0].numero));
        QVERIFY2(rows[0].endereco.startsWith(QStringLiteral("sip:2001@127.0.0.1")), qPrintable(rows[0].endereco));
        QCOMPARE(w.ui().MissedButton->text(), QStringLiteral("Perdidas (1)"));
        // A missed call leaves no caller-number file.
        QVERIFY(!QFile::exists(folder.paths.callerNumberFile()));
    }
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

// Six callers that never give up fill the lines; the peer's call is the seventh. The operator refuses the six once
// the seventh is kept.
void TestE2eMissed::seventhCallIsMissedAsLinesBusy()
{
    const int port = 5357;
    TopFolder folder(port);
    PhoneWindow w(folder.paths);
    QTRY_VERIFY2_WITH_TIMEOUT(w.logLine(QStringLiteral("Initialized")) >= 0, qPrintable(w.describe()), Timeout);

    // Port 0 lets the system pick a free port, which rawInvite() then receives. These callers are
    // bare datagrams with no SIP phone behind them, so nothing ever cancels their calls.
    QUdpSocket callers;
    QVERIFY(callers.bind(QHostAddress::LocalHost, 0));
    // Closed dialogs may linger among the top-level widgets, so only visible ones count as
    // ringing.
    const auto shownDialogs = [] {
        QList<TIncomingCallForm*> shown;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<TIncomingCallForm*>(widget); dialog && dialog->isVisible())
                shown.append(dialog);
        }
        return shown;
    };
    Script script;
    int sent = 0;
    // With sent at 0 the first pass sends caller1 and makes it 1; the next invitation waits until
    // one dialog is up, and so on. The dialog count is tested before the total, so the step
    // finishes only when all six are showing, not merely sent.
    script.add(QStringLiteral("six callers"), [&] {
        // One at a time: each rings on the next line.
        if (shownDialogs().size() < sent)
            return false;
        if (sent == 6)
            return true;
        ++sent;
        callers.writeDatagram(rawInvite(callers.localPort(), port, QStringLiteral("caller%1").arg(sent)),
                              QHostAddress::LocalHost, quint16(port));
        return false;
    });
    script.add(QStringLiteral("seventh call"), [&] {
        tellPeer(ConsoleA, "/dial sip:op1@127.0.0.1:" + QByteArray::number(port));
        return true;
    });
    // The six must still be ringing when the seventh call arrives, so refusing them waits until
    // its row is in the database.
    script.add(QStringLiteral("kept as missed"), [&] { return !missedRows(folder.database).isEmpty(); });
    // Refuses one dialog per pass. The list was taken before the click, so it takes a further pass
    // that finds none to finish the step.
    script.add(QStringLiteral("six refused"), [&] {
        const QList<TIncomingCallForm*> shown = shownDialogs();
        if (!shown.isEmpty())
            shown.last()->NoButton->click();
        return shown.isEmpty();
    });
    script.start();
    QVERIFY2(QTest::qWaitFor([&] { return script.finished(); }, 6 * Timeout) && script.succeeded(),
             qPrintable(script.where() + QLatin1Char('\n') + w.describe()));

    // Refused calls leave missed rows too, so the total is not compared. The seventh call's row
    // was stored before the first refusal, which puts it at rows[0].
    const QList<MissedRow> rows = missedRows(folder.database);
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows[0].motivo, QStringLiteral("linhas ocupadas"));
    QVERIFY2(rows[0].endereco.startsWith(QStringLiteral("sip:2001@127.0.0.1")), qPrintable(rows[0].endereco));
    QCOMPARE(storedCalls(folder.database, HistoryTable::Received).size(), 0);
    QVERIFY2(w.boxes.isEmpty(), qPrintable(w.describe()));
}

QTEST_MAIN(TestE2eMissed)
#include "tst_e2e_missed.moc"
