#include "EnginePhone.h"

#include "core/VontelError.h"
#include "core/WavFile.h"
#include "engine/IConfig.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

// Calls between engines in this process, each on 127.0.0.1 with its own port.
class TestEngineCalls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void answeredCall_data();
    void answeredCall();
    void unansweredCall_data();
    void unansweredCall();
    void invalidDestination_data();
    void invalidDestination();
    void seventhCallGetsBusy();
    void dtmfBothWays();
    void holdAndRetrieve();
    void lineSwitchHoldsAndResumes();
    void lineOperationsReachTheirOwnLine();
    void transferToThirdPhone();
    void badLineIdsAndIdleLine();
    void garbageDatagramsThenCall();
    void portInUseIsAnError();
    void restartEndsCallsAndWorksAgain();
    void newCoreReportsEndedCallsAndKeepsTheLine_data();
    void newCoreReportsEndedCallsAndKeepsTheLine();
    void autoAnswerTakesEveryCallOnTheLowestFreeLine();
    void refusedPortKeepsTheEngineAndItsCalls();
    void networkInterfaceChangeMovesTheSocket();
    void userAgentInRequests_data();
    void userAgentInRequests();
    void startTakesOnlyItsOwnPortAndNoPlugins();

private:
    // A calls B on A's current line; B answers on its lowest free line. Gives both connection ids.
    void establish(EnginePhone& from, EnginePhone& to, int* fromConnection = nullptr, int* toConnection = nullptr);

    std::unique_ptr<EnginePhone> a, b, c;
};

static constexpr int Timeout = 20000;

void TestEngineCalls::initTestCase()
{
    a = std::make_unique<EnginePhone>(QStringLiteral("alice"), 5171, 21000);
    b = std::make_unique<EnginePhone>(QStringLiteral("bob"), 5172, 21200);
    c = std::make_unique<EnginePhone>(QStringLiteral("carol"), 5173, 21400);
    for (EnginePhone* p : {a.get(), b.get(), c.get()}) {
        QTRY_COMPARE_WITH_TIMEOUT(p->initialized->count(), 1, Timeout);
        QVERIFY(p->initialized->at(0).at(0).toString().contains(QString::number(p->port)));
    }
}

void TestEngineCalls::cleanupTestCase()
{
    c.reset();
    b.reset();
    a.reset();
}

void TestEngineCalls::cleanup()
{
    // Leave every phone idle on line 1 for the next test.
    for (EnginePhone* p : {a.get(), b.get(), c.get()})
        p->hangUpAll();
    QTest::qWait(300);
    for (EnginePhone* p : {a.get(), b.get(), c.get()})
        p->clearSpies();
}

void TestEngineCalls::establish(EnginePhone& from, EnginePhone& to, int* fromConnection, int* toConnection)
{
    const int incomingBefore = to.incoming->count();
    const int fromEstablished = from.established->count();
    const int toEstablished = to.established->count();
    from->StartCall(to.uri());
    QTRY_COMPARE_WITH_TIMEOUT(to.incoming->count(), incomingBefore + 1, Timeout);
    const int line = to.incoming->last().at(1).toInt();
    to->SetCurrentLine(line);
    to->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(from.established->count(), fromEstablished + 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(to.established->count(), toEstablished + 1, Timeout);
    if (fromConnection)
        *fromConnection = from.connectionUp->last().at(2).toInt();
    if (toConnection)
        *toConnection = to.connectionUp->last().at(2).toInt();
}

void TestEngineCalls::answeredCall_data()
{
    QTest::addColumn<bool>("callerHangsUp");
    QTest::addRow("caller hangs up") << true;
    QTest::addRow("callee hangs up") << false;
}

void TestEngineCalls::answeredCall()
{
    QFETCH(bool, callerHangsUp);

    (*a)->StartCall(b->uri());
    // Events come from the timer, never from inside the operation.
    QCOMPARE(a->cleared->count(), 0);
    QCOMPARE(a->alerting->count(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 1, Timeout);
    QVERIFY2(b->incoming->at(0).at(0).toString().contains(QStringLiteral("sip:alice@127.0.0.1")),
             qPrintable(b->incoming->at(0).at(0).toString()));
    QCOMPARE(b->incoming->at(0).at(1).toInt(), 1);

    QTRY_COMPARE_WITH_TIMEOUT(a->alerting->count(), 1, Timeout);
    QCOMPARE(a->alerting->at(0).at(1).toInt(), 180);
    QCOMPARE(a->alerting->at(0).at(2).toString(), QStringLiteral("Ringing"));

    (*b)->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->established->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(b->established->count(), 1, Timeout);
    QCOMPARE(a->established->at(0).at(1).toInt(), 1);
    QCOMPARE(b->established->at(0).at(1).toInt(), 1);

    // The caller lists the called address (AddrTo), the callee the caller's (AddrFrom).
    QCOMPARE(a->connectionUp->count(), 1);
    QCOMPARE(b->connectionUp->count(), 1);
    const QVariantList callerConnection = a->connectionUp->at(0);
    const QVariantList calleeConnection = b->connectionUp->at(0);
    QVERIFY2(callerConnection.at(1).toString().contains(QStringLiteral("sip:bob@127.0.0.1:5172")),
             qPrintable(callerConnection.at(1).toString()));
    QVERIFY2(calleeConnection.at(0).toString().contains(QStringLiteral("sip:alice@127.0.0.1")),
             qPrintable(calleeConnection.at(0).toString()));
    QCOMPARE(callerConnection.at(3).toInt(), 1);
    QCOMPARE(calleeConnection.at(3).toInt(), 1);
    // The connection was reported before the alert, the alert before the established call.

    if (callerHangsUp)
        (*a)->HangUp(callerConnection.at(2).toInt());
    else
        (*b)->HangUp(calleeConnection.at(2).toInt());

    for (EnginePhone* p : {a.get(), b.get()}) {
        QTRY_COMPARE_WITH_TIMEOUT(p->cleared->count(), 1, Timeout);
        const QVariantList cleared = p->cleared->at(0);
        QVERIFY2(cleared.at(0).toString().contains(QStringLiteral("Call completed")),
                 qPrintable(cleared.at(0).toString()));
        QCOMPARE(cleared.at(1).toInt(), 0);
        QCOMPARE(cleared.at(2).toInt(), 1);
        QCOMPARE(p->connectionDown->count(), 1);
    }
    QCOMPARE(a->connectionDown->at(0).at(0).toInt(), callerConnection.at(2).toInt());
    QCOMPARE(b->connectionDown->at(0).at(0).toInt(), calleeConnection.at(2).toInt());
}

void TestEngineCalls::unansweredCall_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("callerStatus");
    QTest::addColumn<QString>("callerWhy");
    QTest::addColumn<QString>("calleeText");
    QTest::addColumn<int>("calleeStatus");
    QTest::addRow("declined") << "declined" << 603 << "declined" << "Call rejected" << 603;
    // The caller gave up: a CANCEL, not a time-out.
    QTest::addRow("cancelled") << "cancelled" << 487 << "cancelled" << "Call missed: the caller hung up before the answer"
                               << 487;
}

void TestEngineCalls::unansweredCall()
{
    QFETCH(QString, outcome);
    QFETCH(int, callerStatus);
    QFETCH(QString, callerWhy);
    QFETCH(QString, calleeText);
    QFETCH(int, calleeStatus);

    (*a)->StartCall(b->uri());
    QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(a->alerting->count(), 1, Timeout);
    if (outcome == QLatin1String("declined"))
        (*b)->RejectCall();
    else
        (*a)->HangUpLastCall();

    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);
    // A placed call always completes: its history row and recording were opened at dial.
    const QString callerText = a->cleared->at(0).at(0).toString();
    QVERIFY2(callerText.contains(QStringLiteral("Call completed")) && callerText.contains(callerWhy),
             qPrintable(callerText));
    QCOMPARE(a->cleared->at(0).at(1).toInt(), callerStatus);
    // An incoming call that was never answered does not.
    const QString calleeMessage = b->cleared->at(0).at(0).toString();
    QVERIFY2(calleeMessage.startsWith(calleeText), qPrintable(calleeMessage));
    QVERIFY(!calleeMessage.contains(QStringLiteral("Call completed")));
    QCOMPARE(b->cleared->at(0).at(1).toInt(), calleeStatus);
    QCOMPARE(b->established->count(), 0);
    QCOMPARE(b->connectionDown->count(), 1);
}

void TestEngineCalls::invalidDestination_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addRow("empty") << "";
    QTest::addRow("blanks") << "   ";
    QTest::addRow("scheme only") << "sip:";
    QTest::addRow("other scheme") << "http://example.com/";
    QTest::addRow("space inside") << "sip:a b@127.0.0.1";
    QTest::addRow("markup") << "<script>alert(1)</script>";
    QTest::addRow("line break") << "sip:x@127.0.0.1\r\nVia: evil";
    QTest::addRow("bare user without domain") << "100";
    QTest::addRow("very long") << QString(5000, QLatin1Char('9'));
    QTest::addRow("nul") << QStringLiteral("sip:a%1@127.0.0.1").arg(QChar(0));
}

void TestEngineCalls::invalidDestination()
{
    QFETCH(QString, destination);
    (*a)->StartCall(destination);
    QCOMPARE(a->cleared->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    const QVariantList cleared = a->cleared->at(0);
    QVERIFY2(cleared.at(0).toString().contains(QStringLiteral("Call completed")), qPrintable(cleared.at(0).toString()));
    QVERIFY(cleared.at(0).toString().contains(QStringLiteral("invalid address")));
    QCOMPARE(cleared.at(1).toInt(), 484);
    QCOMPARE(cleared.at(2).toInt(), 1);
    QCOMPARE(b->incoming->count(), 0);
}

void TestEngineCalls::seventhCallGetsBusy()
{
    // Six callers with addresses of their own fill Bob's lines (liblinphone refuses a second call from an
    // address it already has a call with); Carol's call is the seventh.
    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    ringAllLines(*b, socket, Timeout);
    if (QTest::currentTestFailed())
        return;
    (*c)->StartCall(b->uri());
    QTRY_COMPARE_WITH_TIMEOUT(c->cleared->count(), 1, Timeout);
    const QString text = c->cleared->at(0).at(0).toString();
    QVERIFY2(text.contains(QStringLiteral("Call completed")) && text.contains(QStringLiteral("busy")), qPrintable(text));
    QCOMPARE(c->cleared->at(0).at(1).toInt(), 486);
    QCOMPARE(b->incoming->count(), 6);
    QCOMPARE(b->cleared->count(), 0);

    // A freed line takes the next call.
    (*b)->SetCurrentLine(3);
    (*b)->RejectCall();
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);
    (*c)->StartCall(b->uri());
    QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 7, Timeout);
    QCOMPARE(b->incoming->last().at(1).toInt(), 3);
}

void TestEngineCalls::dtmfBothWays()
{
    int aConnection = 0, bConnection = 0;
    establish(*a, *b, &aConnection, &bConnection);
    for (const char* tone : {"1", "#", "*", "0"}) {
        (*a)->SendTone(QString::fromLatin1(tone));
        QTest::qWait(150);
    }
    QTRY_COMPARE_WITH_TIMEOUT(b->tones->count(), 4, Timeout);
    QString received;
    for (const QVariantList& tone : *b->tones) {
        received += QChar(tone.at(0).toInt());
        QCOMPARE(tone.at(1).toInt(), bConnection);
        QCOMPARE(tone.at(2).toInt(), 1);
    }
    QCOMPARE(received, QStringLiteral("1#*0"));

    (*b)->SendTone(QStringLiteral("9"));
    QTRY_COMPARE_WITH_TIMEOUT(a->tones->count(), 1, Timeout);
    QCOMPARE(a->tones->at(0).at(0).toInt(), int('9'));
    QCOMPARE(a->tones->at(0).at(1).toInt(), aConnection);

    (*a)->SendTone(QStringLiteral("x"));
    (*a)->SendTone(QStringLiteral("12"));
    QTRY_COMPARE_WITH_TIMEOUT(a->notified->count(), 2, Timeout);
}

void TestEngineCalls::holdAndRetrieve()
{
    establish(*a, *b);
    ::holdAndRetrieve(*a, *b, Timeout);
}

void TestEngineCalls::lineSwitchHoldsAndResumes()
{
    establish(*a, *b);
    (*a)->SetCurrentLine(2);
    QTRY_COMPARE_WITH_TIMEOUT(a->lineSwitched->count(), 1, Timeout);
    QCOMPARE(a->lineSwitched->at(0).at(0).toInt(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(a->held->count(), 1, Timeout);
    QCOMPARE(a->held->at(0), (QVariantList{1, 1}));
    (*a)->SetCurrentLine(1);
    QTRY_COMPARE_WITH_TIMEOUT(a->held->count(), 2, Timeout);
    QCOMPARE(a->held->at(1), (QVariantList{1, 0}));

    // A call the operator held stays held when the operator comes back to its line.
    (*a)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->held->count(), 3, Timeout);
    (*a)->SetCurrentLine(2);
    (*a)->SetCurrentLine(1);
    QTRY_COMPARE_WITH_TIMEOUT(a->lineSwitched->count(), 4, Timeout);
    QTest::qWait(500);
    QCOMPARE(a->held->count(), 3);
    (*a)->HoldRetrieveCurrentCall();
    QTRY_COMPARE_WITH_TIMEOUT(a->held->count(), 4, Timeout);
    QCOMPARE(a->held->at(3), (QVariantList{1, 0}));
}

// An operation given a line reaches that line's call while another line is current, and leaves the current call
// and the current line alone.
void TestEngineCalls::lineOperationsReachTheirOwnLine()
{
    establish(*a, *b);
    (*a)->SetCurrentLine(2);
    QTRY_COMPARE_WITH_TIMEOUT(a->held->count(), 1, Timeout);
    establish(*a, *c);
    QCOMPARE(a->engine->currentLine(), 2);

    const QString file = a->dir.filePath(QStringLiteral("linha1"));
    (*a)->StartRecording(1, file);
    QTest::qWait(1000);
    (*a)->StopRecording(1);
    // The held call is recorded: a second of its audio, not only the empty file the start leaves.
    QTRY_VERIFY_WITH_TIMEOUT(WavFile::read(file + QStringLiteral(".wav")).dataBytes > 1000, Timeout);

    (*a)->HangUpLine(1);
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QCOMPARE(a->cleared->at(0).at(2).toInt(), 1);
    QTest::qWait(300);
    QCOMPARE(c->cleared->count(), 0);
    QCOMPARE(a->engine->currentLine(), 2);
    QCOMPARE(a->lineSwitched->count(), 1);
}

void TestEngineCalls::transferToThirdPhone()
{
    establish(*a, *b);
    (*a)->TransferCall(c->uri());
    QTRY_COMPARE_WITH_TIMEOUT(c->incoming->count(), 1, Timeout);
    QVERIFY2(c->incoming->at(0).at(0).toString().contains(QStringLiteral("sip:bob@")),
             qPrintable(c->incoming->at(0).at(0).toString()));
    (*c)->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(c->established->count(), 1, Timeout);
    // Bob's new call to Carol is established; Alice's call ends as a completed call.
    QTRY_COMPARE_WITH_TIMEOUT(b->established->count(), 2, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QVERIFY2(a->cleared->at(0).at(0).toString().contains(QStringLiteral("Call completed")),
             qPrintable(a->cleared->at(0).at(0).toString()));
    QCOMPARE(a->cleared->at(0).at(1).toInt(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);
}

void TestEngineCalls::badLineIdsAndIdleLine()
{
    for (int bad : {0, 7, -1, 1000000}) {
        (*a)->SetCurrentLine(bad);
        (*a)->JoinToCurrentCall(bad);
    }
    (*a)->AnswerCall();
    (*a)->RejectCall();
    (*a)->HangUp(987654);
    (*a)->HangUpLastCall();
    (*a)->SendTone(QStringLiteral("5"));
    (*a)->HoldRetrieveCurrentCall();
    (*a)->TransferCall(b->uri());
    (*a)->StartRecording(a->dir.filePath(QStringLiteral("never")));
    (*a)->StopRecording();
    (*a)->StopPlayback();
    // The same for a line named: one that does not exist, and an idle one.
    (*a)->HangUpLine(7);
    (*a)->HangUpLine(2);
    (*a)->HoldRetrieveCall(0);
    (*a)->SendTone(9, QStringLiteral("5"));
    (*a)->TransferCall(-1, b->uri());
    (*a)->StartRecording(7, a->dir.filePath(QStringLiteral("never")));
    (*a)->StopRecording(0);
    QCOMPARE((*a)->PlayFile(1000000, a->dir.filePath(QStringLiteral("never.wav"))), 0);
    QCOMPARE(a->notified->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(a->notified->count(), 24, Timeout);
    QCOMPARE(a->lineSwitched->count(), 0);
    QCOMPARE(a->cleared->count(), 0);
    QCOMPARE(a->engine->currentLine(), 1);
    QVERIFY(!QFile::exists(a->dir.filePath(QStringLiteral("never.wav"))));

    // The engine still works.
    establish(*a, *b);
}

void TestEngineCalls::garbageDatagramsThenCall()
{
    // belle-sip keeps an unfinished message per sender and appends that sender's next datagrams to it, so
    // the garbage and the flood come from two senders; real peers retransmit past a lost datagram.
    QUdpSocket junkSocket;
    QUdpSocket socket;
    QVERIFY(junkSocket.bind(QHostAddress::LocalHost, 0));
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    const QHostAddress to = QHostAddress::LocalHost;
    auto junk = [&](const QByteArray& datagram) { junkSocket.writeDatagram(datagram, to, quint16(b->port)); };
    auto send = [&](const QByteArray& datagram) { socket.writeDatagram(datagram, to, quint16(b->port)); };

    auto numbered = [&](int id) {
        return rawInvite(socket.localPort(), b->port, QStringLiteral("flood%1").arg(id), "\"Call completed\"");
    };

    auto* random = QRandomGenerator::global();
    for (int i = 0; i < 200; ++i) {
        QByteArray bytes(int(random->bounded(1, 1400)), Qt::Uninitialized);
        for (char& ch : bytes)
            ch = char(random->bounded(256));
        junk(bytes);
        // Paced so that the kernel's socket buffer does not drop what follows.
        if (i % 20 == 19)
            QTest::qWait(20);
    }
    const QByteArray whole = numbered(0);
    for (int cut : {1, 8, 20, 60, 120, int(whole.size()) - 30, int(whole.size()) - 3})
        junk(whole.left(cut));
    junk(QByteArrayLiteral("SIP/2.0 200 OK\r\n\r\n"));
    junk(QByteArray(whole).replace("CSeq: 1 INVITE", "CSeq: -99999999999999 INVITE"));
    junk(QByteArray(whole).replace("Content-Length: 0", "Content-Length: 99999"));
    junk(QByteArray(whole).replace("Via:", "Xia:"));
    // A flood of well-formed INVITEs from callers that never answer back, repeated as a real caller's
    // retransmissions would be: the engine reads the SIP socket once per iteration, so the kernel drops what
    // arrives while the garbage still fills the socket's buffer.
    int flooded = 0;
    for (int round = 0; round < 60 && b->incoming->isEmpty(); ++round) {
        for (int i = 0; i < 10; ++i)
            send(numbered(++flooded));
        QTest::qWait(500);
    }
    QTRY_VERIFY_WITH_TIMEOUT(b->incoming->count() >= 1, Timeout);
    QTest::qWait(1000);
    QVERIFY(b->incoming->count() <= 6);
    // The operator refuses them all; then a real call gets through.
    for (int line = 1; line <= 6; ++line) {
        (*b)->SetCurrentLine(line);
        (*b)->RejectCall();
    }
    (*b)->SetCurrentLine(1);
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), b->incoming->count(), Timeout);
    for (const QVariantList& cleared : *b->cleared)
        QVERIFY(!cleared.at(0).toString().contains(QStringLiteral("Call completed")));
    b->incoming->clear();
    b->established->clear();
    establish(*a, *b);
}

void TestEngineCalls::portInUseIsAnError()
{
    TCKestPhoneOptions options;
    options.useFiles = true;
    QTemporaryDir dir;
    options.stateFolder = dir.filePath(QStringLiteral(".engine"));
    options.bindAddress = QStringLiteral("127.0.0.1");
    options.audioPortMin = 21600;
    options.audioPortMax = 21699;
    TCKestPhone engine(options);
    QSignalSpy notified(&engine, &IKestPhone::OnPhoneNotify);
    QSignalSpy initialized(&engine, &IKestPhone::OnInitialized);
    engine.Config()->SetListenPort(b->port);
    QVERIFY_THROWS_EXCEPTION(VontelError, engine.ApplyConfig());
    QVERIFY_THROWS_EXCEPTION(VontelError, engine.Initialize());
    QTRY_COMPARE_WITH_TIMEOUT(notified.count(), 1, Timeout);
    QVERIFY(notified.at(0).at(0).toString().contains(QString::number(b->port)));
    QCOMPARE(initialized.count(), 0);
    // Operations without a running engine report and do not crash.
    engine.StartCall(b->uri());
    engine.SendTextMessage(b->uri(), QStringLiteral("oi"), 1);
    QSignalSpy cleared(&engine, &IKestPhone::OnClearedCall);
    QTRY_COMPARE_WITH_TIMEOUT(cleared.count(), 1, Timeout);
    QVERIFY(cleared.at(0).at(0).toString().contains(QStringLiteral("Call completed")));

    // A free port works, and Bob, whose port it tried, still takes calls.
    engine.Config()->SetListenPort(5174);
    engine.ApplyConfig();
    engine.Initialize();
    QTRY_COMPARE_WITH_TIMEOUT(initialized.count(), 1, Timeout);
    establish(*a, *b);
}

void TestEngineCalls::restartEndsCallsAndWorksAgain()
{
    establish(*a, *b);
    // The restart command: calls end as completed calls, the engine comes back on the same port.
    (*b)->Initialize();
    QCOMPARE(b->cleared->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b->initialized->count(), 2, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);
    QVERIFY(b->cleared->at(0).at(0).toString().contains(QStringLiteral("Call completed")));
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    establish(*a, *b);
}

// A port another program holds is refused before anything is torn down: the engine goes on, on its old port, with
// its call, and takes new calls there.
void TestEngineCalls::refusedPortKeepsTheEngineAndItsCalls()
{
    QUdpSocket taken;
    QVERIFY(taken.bind(QHostAddress::LocalHost, 5185, QAbstractSocket::DontShareAddress));
    establish(*a, *b);
    a->clearSpies();
    b->clearSpies();
    (*b)->Config()->SetListenPort(5185);
    bool refused = false;
    try {
        (*b)->ApplyConfig();
    } catch (const VontelError& error) {
        refused = error.text().contains(QStringLiteral("5185"));
    }
    (*b)->Config()->SetListenPort(5172);
    QVERIFY(refused);
    QTest::qWait(500);
    QCOMPARE(b->cleared->count(), 0);
    QCOMPARE(a->cleared->count(), 0);
    // Still on its port: a second caller gets through to line 2.
    establish(*c, *b);
    QCOMPARE(b->established->last().at(1).toInt(), 2);
    a->hangUpAll();
    c->hangUpAll();
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 2, Timeout);
}

// A new network interface takes effect on ApplyConfig: the socket moves to the new address, so the contact the
// engine advertises and the socket it listens on agree.
void TestEngineCalls::networkInterfaceChangeMovesTheSocket()
{
    QTemporaryDir dir;
    TCKestPhoneOptions options;
    options.useFiles = true;
    options.stateFolder = dir.path() + QStringLiteral("/.engine");
    options.audioPortMin = 21900;
    options.audioPortMax = 21999;
    TCKestPhone engine(options);
    engine.Config()->SetListenPort(5186);
    engine.Config()->SetActiveNetworkInterface(QStringLiteral("127.0.0.1"));
    engine.ApplyConfig();
    engine.Initialize();
    const auto boundOn = [](const char* address) {
        QUdpSocket probe;
        return !probe.bind(QHostAddress(QLatin1String(address)), 5186, QAbstractSocket::DontShareAddress);
    };
    QVERIFY(boundOn("127.0.0.1"));
    QVERIFY(!boundOn("127.0.0.2"));

    engine.Config()->SetActiveNetworkInterface(QStringLiteral("127.0.0.2"));
    engine.ApplyConfig();
    QVERIFY(!boundOn("127.0.0.1"));
    QVERIFY(boundOn("127.0.0.2"));
    QCOMPARE(engine.RetrieveExternalAddress(), QStringLiteral("127.0.0.2:5186"));
}

void TestEngineCalls::newCoreReportsEndedCallsAndKeepsTheLine_data()
{
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("why");
    QTest::addRow("restart command") << true << "ended locally (engine restart)";
    QTest::addRow("new SIP port") << false << "ended locally (SIP port changed)";
}

void TestEngineCalls::newCoreReportsEndedCallsAndKeepsTheLine()
{
    QFETCH(bool, restart);
    QFETCH(QString, why);
    const auto restorePort = qScopeGuard([this, restart] {
        if (!restart) {
            (*b)->Config()->SetListenPort(5172);
            (*b)->ApplyConfig();
        }
    });
    // Bob has calls on lines 1 and 3, both recorded, and line 3 is his current line.
    int firstConnection = 0, thirdConnection = 0;
    establish(*a, *b, nullptr, &firstConnection);
    QCOMPARE(b->established->last().at(1).toInt(), 1);
    const QString firstRecording = b->dir.filePath(QStringLiteral("line1-%1").arg(restart));
    (*b)->StartRecording(firstRecording);
    (*b)->SetCurrentLine(3);
    (*b)->StartCall(c->uri());
    QTRY_COMPARE_WITH_TIMEOUT(c->incoming->count(), 1, Timeout);
    (*c)->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(b->established->count(), 2, Timeout);
    QCOMPARE(b->established->last().at(1).toInt(), 3);
    thirdConnection = b->connectionUp->last().at(2).toInt();
    const QString thirdRecording = b->dir.filePath(QStringLiteral("line3-%1").arg(restart));
    (*b)->StartRecording(thirdRecording);
    QTest::qWait(1000);

    // Everything Bob reports from here on, in order.
    QStringList events;
    QObject watcher;
    IKestPhone* engine = b->engine.get();
    connect(engine, &IKestPhone::OnClearedConnection, &watcher,
            [&](int id, int line) { events << QStringLiteral("connection %1 line %2").arg(id).arg(line); });
    connect(engine, &IKestPhone::OnClearedCall, &watcher, [&](const QString& text, int status, int line) {
        events << QStringLiteral("cleared line %1 status %2: %3").arg(line).arg(status).arg(text);
    });
    connect(engine, &IKestPhone::OnInitialized, &watcher, [&](const QString&) { events << QStringLiteral("initialized"); });
    connect(engine, &IKestPhone::OnLineSwiched, &watcher,
            [&](int line) { events << QStringLiteral("line %1").arg(line); });
    const int initialized = b->initialized->count();

    if (restart) {
        (*b)->Initialize();
    } else {
        (*b)->Config()->SetListenPort(5177);
        (*b)->ApplyConfig();
    }
    QCOMPARE(events.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 2, Timeout);
    if (restart)
        QTRY_COMPARE_WITH_TIMEOUT(b->initialized->count(), initialized + 1, Timeout);
    QTest::qWait(500);
    QStringList expected;
    for (const auto& [line, id] : {std::pair{1, firstConnection}, std::pair{3, thirdConnection}}) {
        expected << QStringLiteral("connection %1 line %2").arg(id).arg(line)
                 << QStringLiteral("cleared line %1 status 0: Call completed: %2").arg(line).arg(why);
    }
    if (restart)
        expected << QStringLiteral("initialized") << QStringLiteral("line 3");
    QCOMPARE(events, expected);
    QCOMPARE(b->engine->currentLine(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(c->cleared->count(), 1, Timeout);
    for (const QString& base : {firstRecording, thirdRecording}) {
        const QString path = base + QStringLiteral(".wav");
        const WavFile::Info info = WavFile::read(path);
        QVERIFY2(info.isPcm16() && info.durationMs() >= 500, qPrintable(path));
        QCOMPARE(QFileInfo(path).size(), info.dataOffset + info.dataBytes);
    }

    // A call placed on the current line goes through and ends as any other.
    const int incoming = a->incoming->count();
    (*b)->StartCall(a->uri());
    QTRY_COMPARE_WITH_TIMEOUT(a->incoming->count(), incoming + 1, Timeout);
    (*a)->SetCurrentLine(a->incoming->last().at(1).toInt());
    (*a)->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(b->established->count(), 3, Timeout);
    QCOMPARE(b->established->last().at(1).toInt(), 3);
    (*b)->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 3, Timeout);
    QCOMPARE(b->cleared->last().at(0).toString(), QStringLiteral("Call completed: hung up"));
    QCOMPARE(b->cleared->last().at(2).toInt(), 3);
}

void TestEngineCalls::autoAnswerTakesEveryCallOnTheLowestFreeLine()
{
    EnginePhone answering(QStringLiteral("auto"), 5176, 21800);
    answering->Config()->SetAutoAnswerEnabled(1);
    answering->ApplyConfig();
    QTRY_COMPARE_WITH_TIMEOUT(answering.initialized->count(), 1, Timeout);
    QStringList events;
    QObject watcher;
    IKestPhone* engine = answering.engine.get();
    connect(engine, &IKestPhone::OnEstablishedConnection, &watcher,
            [&](const QString&, const QString&, int, int line) { events << QStringLiteral("connection line %1").arg(line); });
    connect(engine, &IKestPhone::OnIncomingCall, &watcher,
            [&](const QString&, int line) { events << QStringLiteral("incoming line %1").arg(line); });
    connect(engine, &IKestPhone::OnEstablishedCall, &watcher,
            [&](const QString&, int line) { events << QStringLiteral("established line %1").arg(line); });

    // Six callers of their own (liblinphone takes one call per remote address): Alice under six names, each
    // call on a line of hers.
    const auto restore = qScopeGuard([this] {
        (*a)->Config()->SetRegUser(QStringLiteral("alice"));
        (*a)->ApplyConfig();
    });
    QStringList expected;
    for (int line = 1; line <= 6; ++line) {
        (*a)->Config()->SetRegUser(QStringLiteral("caller%1").arg(line));
        (*a)->ApplyConfig();
        (*a)->SetCurrentLine(line);
        (*a)->StartCall(answering.uri());
        QTRY_COMPARE_WITH_TIMEOUT(a->established->count(), line, Timeout);
        QCOMPARE(a->established->last().at(1).toInt(), line);
        QTRY_COMPARE_WITH_TIMEOUT(answering.established->count(), line, Timeout);
        QCOMPARE(answering.incoming->last().at(0).toString().contains(QStringLiteral("caller%1@").arg(line)), true);
        expected << QStringLiteral("connection line %1").arg(line) << QStringLiteral("incoming line %1").arg(line)
                 << QStringLiteral("established line %1").arg(line);
    }
    QCOMPARE(events, expected);
    // Answered at once: no caller heard it ring.
    QCOMPARE(a->alerting->count(), 0);
    QCOMPARE(answering.cleared->count(), 0);

    // The seventh is busy.
    (*c)->StartCall(answering.uri());
    QTRY_COMPARE_WITH_TIMEOUT(c->cleared->count(), 1, Timeout);
    QCOMPARE(c->cleared->at(0).at(1).toInt(), 486);
    QCOMPARE(answering.incoming->count(), 6);

    // An answered call records like one the operator answered.
    answering->SetCurrentLine(4);
    const QString recording = answering.dir.filePath(QStringLiteral("auto-4"));
    answering->StartRecording(recording);
    QTest::qWait(1200);
    answering->StopRecording();
    const WavFile::Info info = WavFile::read(recording + QStringLiteral(".wav"));
    QVERIFY2(info.isPcm16() && info.durationMs() >= 600, qPrintable(QString::number(info.durationMs())));
    QCOMPARE(answering.notified->count(), 0);
}

QTEST_GUILESS_MAIN(TestEngineCalls)
// Registrars and PBXs tell phones apart by the User-Agent header: the configured agent goes into every request,
// and an empty setting still names the program.
void TestEngineCalls::userAgentInRequests_data()
{
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("configured") << QStringLiteral("Central ACME") << QByteArray("User-Agent: Central ACME/1.0.0.5");
    QTest::addRow("empty") << QString() << QByteArray("User-Agent: VONTEL/1.0.0.5");
    QTest::addRow("blanks only") << QStringLiteral("   ") << QByteArray("User-Agent: VONTEL/1.0.0.5");
}

void TestEngineCalls::userAgentInRequests()
{
    QFETCH(QString, agent);
    QFETCH(QByteArray, expected);
    const QString before = (*a)->Config()->UserAgent();
    (*a)->Config()->SetUserAgent(agent);
    (*a)->ApplyConfig();
    const auto restore = qScopeGuard([&] {
        (*a)->Config()->SetUserAgent(before);
        (*a)->ApplyConfig();
    });

    // A silent peer: the first INVITE is all this test needs.
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    (*a)->StartCall(QStringLiteral("sip:ua@127.0.0.1:%1").arg(peer.localPort()));
    QByteArray invite;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            while (peer.hasPendingDatagrams()) {
                QByteArray datagram(int(peer.pendingDatagramSize()), Qt::Uninitialized);
                peer.readDatagram(datagram.data(), datagram.size());
                if (datagram.startsWith("INVITE "))
                    invite = datagram;
            }
            return !invite.isEmpty();
        }(),
        Timeout);
    const QList<QByteArray> headers = invite.split('\n');
    const auto line = std::find_if(headers.cbegin(), headers.cend(),
                                   [](const QByteArray& h) { return h.startsWith("User-Agent:"); });
    QVERIFY2(line != headers.cend(), invite.constData());
    QVERIFY2(line->trimmed().startsWith(expected), line->constData());
}

// Another phone on this machine may hold the standard SIP port: starting ours must never touch it, and the media
// plugin folder (a Qt 5 video display on Debian) must stay unloaded in this Qt 6 process.
void TestEngineCalls::startTakesOnlyItsOwnPortAndNoPlugins()
{
    QUdpSocket standard;
    if (!standard.bind(QHostAddress::LocalHost, 5060))
        QSKIP("UDP 5060 is in use on this machine");
    EnginePhone dave(QStringLiteral("dave"), 5175, 21700);
    QTRY_COMPARE_WITH_TIMEOUT(dave.initialized->count(), 1, Timeout);

    QString log;
    const QDir state(dave.dir.path() + QStringLiteral("/.engine"));
    for (const QString& name : state.entryList({QStringLiteral("linphone*")}, QDir::Files)) {
        QFile file(state.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            log += QString::fromUtf8(file.readAll());
    }
    QVERIFY2(!log.contains(QStringLiteral("5060")), qPrintable(log));

    QFile maps(QStringLiteral("/proc/self/maps"));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(!mapped.contains("libmsqogl"));
    QVERIFY(!mapped.contains("libQt5"));
}

#include "tst_engine_calls.moc"
