/*
 * Builds a complete engine on the loopback address for a test and offers the steps that several
 * tests need. The constructor turns its arguments into engine options, attaches the spies and only
 * then configures and starts the engine, so the spies see its first events. The helpers drive the
 * phones through their interface and read the outcome from the spies' counts, which makes them
 * depend on what was counted before they are called.
 */
#include "EnginePhone.h"

#include "engine/IConfig.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTest>

EnginePhone::EnginePhone(const QString& userName, int sipPort, int rtpBase, const QString& playFile, int rtpCount,
                         int videoBase, bool testPattern, int ringLimitSeconds, int transferLimitSeconds, bool sound)
    : user(userName), port(sipPort)
{
    TCKestPhoneOptions options;
    // The state lives in the temporary folder. `dir` is declared before `engine`, so the engine is
    // destroyed first and the folder removed after it.
    options.stateFolder = dir.path() + QStringLiteral("/.engine");
    options.bindAddress = QStringLiteral("127.0.0.1");
    options.audioPortMin = rtpBase;
    // Both ends belong to the range: a base of 7000 with 100 ports gives 7000 to 7099.
    options.audioPortMax = rtpBase + rtpCount - 1;
    options.playFile = playFile;
    options.useFiles = !sound;
    if (videoBase != 0) {
        options.videoPortMin = videoBase;
        options.videoPortMax = videoBase + rtpCount - 1;
    }
    options.testPatternCamera = testPattern;
    if (ringLimitSeconds > 0)
        options.ringLimitSeconds = ringLimitSeconds;
    if (transferLimitSeconds > 0)
        options.transferLimitSeconds = transferLimitSeconds;
    engine = std::make_unique<TCKestPhone>(options);
    IKestPhone* e = engine.get();
    // QSignalSpy records only what is emitted after it is made, so all of them must exist before
    // Initialize().
    initialized = std::make_unique<QSignalSpy>(e, &IKestPhone::OnInitialized);
    notified = std::make_unique<QSignalSpy>(e, &IKestPhone::OnPhoneNotify);
    lineSwitched = std::make_unique<QSignalSpy>(e, &IKestPhone::OnLineSwiched);
    incoming = std::make_unique<QSignalSpy>(e, &IKestPhone::OnIncomingCall);
    replacing = std::make_unique<QSignalSpy>(e, &IKestPhone::OnReplacingCall);
    established = std::make_unique<QSignalSpy>(e, &IKestPhone::OnEstablishedCall);
    cleared = std::make_unique<QSignalSpy>(e, &IKestPhone::OnClearedCall);
    connectionUp = std::make_unique<QSignalSpy>(e, &IKestPhone::OnEstablishedConnection);
    connectionDown = std::make_unique<QSignalSpy>(e, &IKestPhone::OnClearedConnection);
    alerting = std::make_unique<QSignalSpy>(e, &IKestPhone::OnRemoteAlerting);
    held = std::make_unique<QSignalSpy>(e, &IKestPhone::OnHoldCall);
    tones = std::make_unique<QSignalSpy>(e, &IKestPhone::OnToneReceived);
    textReceived = std::make_unique<QSignalSpy>(e, &IKestPhone::OnTextMessageReceived);
    textStatus = std::make_unique<QSignalSpy>(e, &IKestPhone::OnTextMessageSentStatus);
    missed = std::make_unique<QSignalSpy>(e, &IKestPhone::OnMissedCall);

    // Port and user have to be set and applied before Initialize(), which starts the engine with
    // them.
    e->Config()->SetListenPort(sipPort);
    e->Config()->SetRegUser(userName);
    e->ApplyConfig();
    e->Initialize();
}

QString EnginePhone::uri() const { return QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(port); }

void EnginePhone::hangUpAll()
{
    // HangUpLastCall() has no line argument, so each of the six lines is made current in turn.
    for (int line = 1; line <= 6; ++line) {
        engine->SetCurrentLine(line);
        engine->HangUpLastCall();
    }
    engine->SetCurrentLine(1);
}

void EnginePhone::clearSpies()
{
    // `initialized` is not in the list, so its count stays after a clearing.
    for (QSignalSpy* spy : {notified.get(), lineSwitched.get(), incoming.get(), replacing.get(), established.get(),
                            cleared.get(), connectionUp.get(), connectionDown.get(), alerting.get(), held.get(),
                            tones.get(), textReceived.get(), textStatus.get(), missed.get()})
        spy->clear();
}

void holdAndRetrieve(EnginePhone& holder, EnginePhone& other, int timeoutMs)
{
    // The first round expects event 1 with the flag 1 (held), the second event 2 with the flag 0
    // (resumed). The counts are exact, so both phones' `held` spies must be empty on entry.
    for (const int isHeld : {1, 0}) {
        const int step = isHeld != 0 ? 1 : 2;
        holder->HoldRetrieveCurrentCall();
        for (EnginePhone* phone : {&holder, &other}) {
            QTRY_COMPARE_WITH_TIMEOUT(phone->held->count(), step, timeoutMs);
            QCOMPARE(phone->held->at(step - 1), (QVariantList{1, isHeld}));
        }
    }
}

QByteArray rawInvite(int fromPort, int toPort, const QString& user, const QByteArray& displayName)
{
    static int sequence = 0;
    // One id serves as branch, tag and Call-ID. The counter keeps it different within a run and
    // the random number between runs, so no INVITE is taken for a repeat of an earlier one.
    const QByteArray id =
        QByteArray::number(++sequence) + "x" + QByteArray::number(QRandomGenerator::global()->generate());
    const QByteArray from = "127.0.0.1:" + QByteArray::number(fromPort);
    const QByteArray to = "127.0.0.1:" + QByteArray::number(toPort);
    return "INVITE sip:bob@" + to +
           " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP " +
           from + ";branch=z9hG4bK" + id +
           "\r\n"
           "Max-Forwards: 70\r\n"
           "From: " +
           displayName + " <sip:" + user.toUtf8() + "@" + from + ">;tag=" + id +
           "\r\n"
           "To: <sip:bob@" +
           to +
           ">\r\n"
           "Call-ID: " +
           id +
           "@127.0.0.1\r\n"
           "CSeq: 1 INVITE\r\n"
           "Contact: <sip:" +
           user.toUtf8() + "@" + from +
           ">\r\n"
           "Content-Length: 0\r\n\r\n";
}

// The socket must be bound already, as its port goes into the INVITE, and the callee's `incoming`
// spy must be empty, as its count is compared with the line number.
void ringAllLines(EnginePhone& callee, QUdpSocket& socket, int timeoutMs)
{
    for (int line = 1; line <= 6; ++line) {
        socket.writeDatagram(rawInvite(socket.localPort(), callee.port, QStringLiteral("caller%1").arg(line)),
                             QHostAddress::LocalHost, quint16(callee.port));
        QTRY_COMPARE_WITH_TIMEOUT(callee.incoming->count(), line, timeoutMs);
        QCOMPARE(callee.incoming->last().at(1).toInt(), line);
    }
}
