#include "EnginePhone.h"
#include "ToneTools.h"

#include "engine/IConfig.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>

// The operator's local conference against two baresip peers that the test fixture (conference-peers.sh) starts in
// PEERS_DIR: peer a on 127.0.0.1:5320 sending 700 Hz, peer b on 127.0.0.1:5323 sending 1300 Hz, each writing what
// it decodes into its "received" folder. What a party hears is measured in its own decoded audio.
class TestEngineConference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyPartyHearsTheOthersAndOneMayLeave_data();
    void everyPartyHearsTheOthersAndOneMayLeave();
    void heldPartyHearsTheOthers_data();
    void heldPartyHearsTheOthers();

private:
    QTemporaryDir m_files;
    QString m_operatorTone, m_playedTone;
};

static constexpr int Timeout = 20000;
static constexpr double TonePeerA = 700, TonePeerB = 1300, ToneOperator = 1900, TonePlayed = 2500;
static constexpr double Heard = 500;
// How long the conference lasts before a party leaves.
static constexpr int ConferenceMs = 8000;

struct Peer
{
    const char* name;
    int sipPort;
    int consolePort;
    double tone;

    QString uri() const { return QStringLiteral("sip:%1@127.0.0.1:%2").arg(QLatin1String(name)).arg(sipPort); }
    QString received() const { return QStringLiteral(PEERS_DIR "/%1/received").arg(QLatin1String(name)); }
    void command(const QByteArray& text) const
    {
        QUdpSocket console;
        console.writeDatagram(text + '\n', QHostAddress::LocalHost, quint16(consolePort));
    }
    // What the peer decoded in its newest call, once that call has ended and the file is closed.
    ToneTools::Samples decoded() const
    {
        const QStringList files = QDir(received()).entryList({QStringLiteral("*-dec.wav")}, QDir::Files, QDir::Time);
        if (files.isEmpty())
            return {{}, 0, QStringLiteral("no decoded audio in ") + received()};
        return ToneTools::read(received() + QLatin1Char('/') + files.first());
    }
    void forgetCalls() const
    {
        QDir folder(received());
        for (const QString& file : folder.entryList(QDir::Files))
            folder.remove(file);
    }
};

static const Peer PeerA{"a", 5320, 5326, TonePeerA};
static const Peer PeerB{"b", 5323, 5327, TonePeerB};

void TestEngineConference::initTestCase()
{
    QVERIFY(m_files.isValid());
    m_operatorTone = m_files.filePath(QStringLiteral("operator.wav"));
    m_playedTone = m_files.filePath(QStringLiteral("played.wav"));
    QVERIFY(ToneTools::writeTone(m_operatorTone, ToneOperator, 120));
    QVERIFY(ToneTools::writeTone(m_playedTone, TonePlayed, 3));
}

void TestEngineConference::everyPartyHearsTheOthersAndOneMayLeave_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("heldPeerLeaves");
    QTest::addRow("no registrar, the held call's peer leaves") << false << true;
    QTest::addRow("no registrar, the current call's peer leaves") << false << false;
    QTest::addRow("registered, the held call's peer leaves") << true << true;
    QTest::addRow("registered, the current call's peer leaves") << true << false;
}

void TestEngineConference::everyPartyHearsTheOthersAndOneMayLeave()
{
    QFETCH(bool, registered);
    QFETCH(bool, heldPeerLeaves);
    PeerA.forgetCalls();
    PeerB.forgetCalls();
    EnginePhone op(QStringLiteral("1001"), 5311, 31200, m_operatorTone);
    QTRY_COMPARE_WITH_TIMEOUT(op.initialized->count(), 1, Timeout);
    if (registered) {
        QSignalSpy registration(op.engine.get(), &IKestPhone::OnRegistered);
        op->Config()->SetRegDomain(QStringLiteral("127.0.0.1:%1").arg(KAMAILIO_PORT));
        op->Config()->SetRegPass(QStringLiteral("secret1"));
        op->Config()->SetRegExpire(120);
        op->ApplyConfig();
        QTRY_VERIFY_WITH_TIMEOUT(!registration.isEmpty(), Timeout);
        QVERIFY2(registration.first().at(0).toString().startsWith(QStringLiteral("Registered")),
                 qPrintable(registration.first().at(0).toString()));
    }

    // Peer a on line 1; switching to line 2 holds it; peer b on line 2; line 1 joins line 2's call.
    op->StartCall(PeerA.uri());
    QTRY_COMPARE_WITH_TIMEOUT(op.established->count(), 1, Timeout);
    op->SetCurrentLine(2);
    QTRY_VERIFY_WITH_TIMEOUT(!op.held->isEmpty() && op.held->last() == (QVariantList{1, 1}), Timeout);
    op->StartCall(PeerB.uri());
    QTRY_COMPARE_WITH_TIMEOUT(op.established->count(), 2, Timeout);
    QTest::qWait(1000);
    op.notified->clear();
    const int joined = op->JoinToCurrentCall(1);
    QVERIFY2(joined != 0, qPrintable(op.notified->isEmpty() ? QString() : op.notified->first().at(0).toString()));
    QElapsedTimer conference;
    conference.start();
    QTRY_VERIFY_WITH_TIMEOUT(!op.held->isEmpty() && op.held->last() == (QVariantList{1, 0}), Timeout);
    QTest::qWait(ConferenceMs);

    // One party leaves: nothing breaks, the other stays with the operator both ways.
    const Peer& leaver = heldPeerLeaves ? PeerA : PeerB;
    const Peer& stayer = heldPeerLeaves ? PeerB : PeerA;
    const int leaverLine = heldPeerLeaves ? 1 : 2, stayerLine = heldPeerLeaves ? 2 : 1;
    leaver.command("/hangup");
    QTRY_COMPARE_WITH_TIMEOUT(op.cleared->count(), 1, Timeout);
    const double conferenceSeconds = conference.elapsed() / 1000.0;
    QCOMPARE(op.cleared->at(0).at(2).toInt(), leaverLine);
    QTest::qWait(1000);
    QCOMPARE(op.cleared->count(), 1);
    op->SetCurrentLine(stayerLine);
    const QString heard = op.dir.filePath(QStringLiteral("after"));
    op->StartRecording(heard);
    QSignalSpy played(op.engine.get(), &IKestPhone::OnPlayFinished);
    QVERIFY(op->PlayFile(m_playedTone) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(played.count(), 1, Timeout);
    op->StopRecording();
    QCOMPARE(op.cleared->count(), 1);
    const double operatorHearsStayer = ToneTools::toneAmplitude(ToneTools::read(heard + QStringLiteral(".wav")), stayer.tone);
    op->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(op.cleared->count(), 2, Timeout);
    QCOMPARE(op.cleared->at(1).at(2).toInt(), stayerLine);
    QTest::qWait(500);

    QVERIFY2(operatorHearsStayer > Heard, qPrintable(QString::number(operatorHearsStayer)));
    const ToneTools::Samples atLeaver = leaver.decoded(), atStayer = stayer.decoded();
    QVERIFY2(atLeaver.error.isEmpty() && atStayer.error.isEmpty(), qPrintable(atLeaver.error + atStayer.error));
    const double stayerHeardPlayed = ToneTools::secondsHearing(atStayer, {TonePlayed}, Heard);
    // baresip 1.0 decodes nothing more once it has been held, also after a plain resume without a conference,
    // although our RTP to it goes on with one SSRC and steady sequence numbers and timestamps; with engines of ours
    // as the far ends (heldPartyHearsTheOthers) the held party hears everything.
    static const char* const HeldPeerDeaf = "baresip 1.0 decodes nothing after it has been held";
    if (!heldPeerLeaves)
        QEXPECT_FAIL("", HeldPeerDeaf, Continue);
    QVERIFY2(stayerHeardPlayed > 2.0, qPrintable(QString::number(stayerHeardPlayed)));
    // In the conference each peer hears the other one.
    const double leaverHeard = ToneTools::secondsHearing(atLeaver, {stayer.tone}, Heard);
    const double stayerHeard = ToneTools::secondsHearing(atStayer, {leaver.tone}, Heard);
    qInfo("conference %.1f s: peer %s heard peer %s for %.1f s, peer %s heard peer %s for %.1f s",
          conferenceSeconds, leaver.name, stayer.name, leaverHeard, stayer.name, leaver.name, stayerHeard);
    const double heldPeerHeard = heldPeerLeaves ? leaverHeard : stayerHeard;
    const double currentPeerHeard = heldPeerLeaves ? stayerHeard : leaverHeard;
    QVERIFY(currentPeerHeard > 0.7 * conferenceSeconds);
    QEXPECT_FAIL("", HeldPeerDeaf, Continue);
    QVERIFY(heldPeerHeard > 0.7 * conferenceSeconds);
}

void TestEngineConference::heldPartyHearsTheOthers_data()
{
    QTest::addColumn<bool>("heldPeerLeaves");
    QTest::addRow("the held call's peer leaves") << true;
    QTest::addRow("the current call's peer leaves") << false;
}

// The same join with two engines of ours as the far ends, which, unlike baresip 1.0, go on decoding after they
// have been held: the party that was on hold before the join must hear the other one, both ways, for the whole
// conference, and the one that stays must still hear the operator once the other has left. (Inside the conference
// the operator's own voice comes from the sound card, which this machine does not have: it is not measured here.)
void TestEngineConference::heldPartyHearsTheOthers()
{
    QFETCH(bool, heldPeerLeaves);
    const QString toneA = m_files.filePath(QStringLiteral("a.wav")), toneB = m_files.filePath(QStringLiteral("b.wav"));
    QVERIFY(ToneTools::writeTone(toneA, TonePeerA, 120));
    QVERIFY(ToneTools::writeTone(toneB, TonePeerB, 120));
    EnginePhone op(QStringLiteral("1001"), 5560, 34400, m_operatorTone);
    EnginePhone a(QStringLiteral("a"), 5563, 34500, toneA);
    EnginePhone b(QStringLiteral("b"), 5566, 34600, toneB);
    for (EnginePhone* phone : {&op, &a, &b})
        QTRY_COMPARE_WITH_TIMEOUT(phone->initialized->count(), 1, Timeout);
    // Each far end answers and records its call from the start: what it decodes is mixed with its own tone, which
    // the measurement tells apart by frequency.
    const auto answerAndRecord = [](EnginePhone& peer) {
        QTRY_COMPARE_WITH_TIMEOUT(peer.incoming->count(), 1, Timeout);
        peer->SetCurrentLine(peer.incoming->first().at(1).toInt());
        peer->AnswerCall();
        QTRY_COMPARE_WITH_TIMEOUT(peer.established->count(), 1, Timeout);
        peer->StartRecording(peer.dir.filePath(QStringLiteral("heard")));
    };

    op->StartCall(a.uri());
    answerAndRecord(a);
    QTRY_COMPARE_WITH_TIMEOUT(op.established->count(), 1, Timeout);
    op->SetCurrentLine(2);
    QTRY_VERIFY_WITH_TIMEOUT(!op.held->isEmpty() && op.held->last() == (QVariantList{1, 1}), Timeout);
    op->StartCall(b.uri());
    answerAndRecord(b);
    QTRY_COMPARE_WITH_TIMEOUT(op.established->count(), 2, Timeout);
    QTest::qWait(1000);
    QVERIFY(op->JoinToCurrentCall(1) != 0);
    QTRY_VERIFY_WITH_TIMEOUT(!op.held->isEmpty() && op.held->last() == (QVariantList{1, 0}), Timeout);
    QElapsedTimer conference;
    conference.start();
    QTest::qWait(ConferenceMs);
    const double conferenceSeconds = conference.elapsed() / 1000.0;

    EnginePhone& leaver = heldPeerLeaves ? a : b;
    EnginePhone& stayer = heldPeerLeaves ? b : a;
    const int leaverLine = heldPeerLeaves ? 1 : 2, stayerLine = heldPeerLeaves ? 2 : 1;
    leaver->StopRecording();
    leaver->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(op.cleared->count(), 1, Timeout);
    QCOMPARE(op.cleared->at(0).at(2).toInt(), leaverLine);
    QTest::qWait(1000);
    QCOMPARE(op.cleared->count(), 1);
    op->SetCurrentLine(stayerLine);
    QSignalSpy played(op.engine.get(), &IKestPhone::OnPlayFinished);
    QVERIFY(op->PlayFile(m_playedTone) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(played.count(), 1, Timeout);
    // The file's last second is still on its way to the far end.
    QTest::qWait(1000);
    stayer->StopRecording();
    op->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(op.cleared->count(), 2, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(stayer.cleared->count(), 1, Timeout);

    const ToneTools::Samples atA = ToneTools::read(a.dir.filePath(QStringLiteral("heard.wav")));
    const ToneTools::Samples atB = ToneTools::read(b.dir.filePath(QStringLiteral("heard.wav")));
    QVERIFY2(atA.error.isEmpty() && atB.error.isEmpty(), qPrintable(atA.error + atB.error));
    const double aHeardB = ToneTools::secondsHearing(atA, {TonePeerB}, Heard);
    const double bHeardA = ToneTools::secondsHearing(atB, {TonePeerA}, Heard);
    const double stayerHeardPlayed = ToneTools::secondsHearing(heldPeerLeaves ? atB : atA, {TonePlayed}, Heard);
    qInfo("conference %.1f s: held peer a heard b for %.1f s, b heard a for %.1f s; the one who stayed heard the "
          "played file for %.1f s", conferenceSeconds, aHeardB, bHeardA, stayerHeardPlayed);
    QVERIFY2(aHeardB > 0.7 * conferenceSeconds, qPrintable(QString::number(aHeardB)));
    QVERIFY2(bHeardA > 0.7 * conferenceSeconds, qPrintable(QString::number(bHeardA)));
    QVERIFY2(stayerHeardPlayed > 2.0, qPrintable(QString::number(stayerHeardPlayed)));
}

QTEST_GUILESS_MAIN(TestEngineConference)
#include "tst_engine_conference.moc"
