#include "EnginePhone.h"

#include "engine/IConfig.h"
#include "engine/MissedCall.h"

#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>

// How incoming calls that are not answered end: what the engine reports as missed, and what the caller hears. Alice
// calls Bob; Carol is where Bob forwards to.
class TestEngineMissed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void incomingCallEndings_data();
    void incomingCallEndings();
    void seventhCallIsMissedAsLinesBusy();
    void awayWinsOverAutoAnswer();
    void unusableForwardingStaysOff_data();
    void unusableForwardingStaysOff();

private:
    void setUpBob(bool away, const QString& forwardTo, const QString& when, int afterSeconds);

    std::unique_ptr<EnginePhone> a, b, c;
};

static constexpr int Timeout = 20000;
// Bob's calls ring out after this long, and a call forwarded when unanswered goes after ForwardSeconds.
static constexpr int RingLimitSeconds = 9;
// Must stay below RingLimitSeconds: at 5 against 9 seconds the forwarding fires first, otherwise
// the call would end as not answered.
static constexpr int ForwardSeconds = 5;

void TestEngineMissed::initTestCase()
{
    // The phones share one host, so each needs its own SIP port; the rows in
    // unusableForwardingStaysOff_data() repeat 5682 and 5683 literally and have to change along
    // with these.
    a = std::make_unique<EnginePhone>(QStringLiteral("alice"), 5681, 36000);
    b = std::make_unique<EnginePhone>(QStringLiteral("bob"), 5682, 36200, QString(), 100, 0, false, RingLimitSeconds);
    c = std::make_unique<EnginePhone>(QStringLiteral("carol"), 5683, 36400);
    for (EnginePhone* p : {a.get(), b.get(), c.get()})
        QTRY_COMPARE_WITH_TIMEOUT(p->initialized->count(), 1, Timeout);
}

void TestEngineMissed::cleanupTestCase()
{
    c.reset();
    b.reset();
    a.reset();
}

// Runs after each row, even a failed one. Hanging up still produces events, so the spies are
// cleared last, after a short wait that lets those events arrive; cleared earlier, they would be
// counted in the next row.
void TestEngineMissed::cleanup()
{
    setUpBob(false, QString(), QStringLiteral("always"), 20);
    (*b)->Config()->SetAutoAnswerEnabled(0);
    for (EnginePhone* p : {a.get(), b.get(), c.get()})
        p->hangUpAll();
    QTest::qWait(300);
    for (EnginePhone* p : {a.get(), b.get(), c.get()})
        p->clearSpies();
}

// The setters come first and ApplyConfig() last, so that the engine takes up the four values
// together. An empty forwardTo means no forwarding, whatever the other two arguments say.
void TestEngineMissed::setUpBob(bool away, const QString& forwardTo, const QString& when, int afterSeconds)
{
    IConfig* config = (*b)->Config();
    config->SetDoNotDisturb(away ? 1 : 0);
    config->SetForwardAddress(forwardTo);
    config->SetForwardWhen(when);
    config->SetForwardAfterSeconds(afterSeconds);
    (*b)->ApplyConfig();
}

void TestEngineMissed::incomingCallEndings_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("away");
    QTest::addColumn<QString>("forwardWhen");
    // What Bob shows: whether his phone rang, and the missed call's line and reason; -1: no missed call.
    QTest::addColumn<bool>("rang");
    QTest::addColumn<int>("missedLine");
    QTest::addColumn<int>("reason");
    // What Alice hears when her call ends without Bob (0: it goes on, with Carol or Bob).
    QTest::addColumn<int>("callerStatus");
    // Carol rings: the call was forwarded to her.
    QTest::addColumn<bool>("carolRings");

    const int none = -1;
    // A reason of -1 makes the test return before it reads the missed line, the caller status or
    // Carol's flag, so those values are fillers here.
    QTest::newRow("answered") << "answer" << false << "" << true << 0 << none << 0 << false;
    QTest::newRow("caller gave up") << "caller hangs up" << false << "" << true << 1
                                    << int(MissedCallReason::CallerGaveUp) << 487 << false;
    QTest::newRow("refused") << "refuse" << false << "" << true << 1 << int(MissedCallReason::Refused) << 603 << false;
    QTest::newRow("ring limit") << "wait" << false << "" << true << 1 << int(MissedCallReason::NotAnswered) << 0
                                << false;
    QTest::newRow("away") << "" << true << "" << false << 0 << int(MissedCallReason::DoNotDisturb) << 486 << false;
    QTest::newRow("forwarded always") << "" << false << "always" << false << 0 << int(MissedCallReason::Forwarded) << 0
                                      << true;
    // Being away counts as busy for forwarding: the caller is redirected to Carol instead of
    // getting the 486 of the plain away row.
    QTest::newRow("away, forwarded when busy")
        << "" << true << "busy" << false << 0 << int(MissedCallReason::Forwarded) << 0 << true;
    QTest::newRow("forwarded unanswered")
        << "wait" << false << "noanswer" << true << 1 << int(MissedCallReason::Forwarded) << 0 << true;
    // Forwarding when busy leaves a call that finds a free line ringing.
    QTest::newRow("free line, forwarding when busy")
        << "refuse" << false << "busy" << true << 1 << int(MissedCallReason::Refused) << 603 << false;
}

// Runs one row in three steps: set Bob up and call him, act on the ringing call as the row says,
// then compare the events on all sides. Rows that do not ring skip the middle step, because the
// engine ends those calls by itself.
void TestEngineMissed::incomingCallEndings()
{
    QFETCH(QString, ending);
    QFETCH(bool, away);
    QFETCH(QString, forwardWhen);
    QFETCH(bool, rang);
    QFETCH(int, missedLine);
    QFETCH(int, reason);
    QFETCH(int, callerStatus);
    QFETCH(bool, carolRings);

    // A row without a condition gets an empty address along with "always", a valid condition, so
    // that Bob has forwarding off and no complaint about the settings.
    setUpBob(away, forwardWhen.isEmpty() ? QString() : c->uri(),
             forwardWhen.isEmpty() ? QStringLiteral("always") : forwardWhen, ForwardSeconds);
    (*a)->StartCall(b->uri());

    if (rang) {
        QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 1, Timeout);
        QCOMPARE(b->incoming->at(0).at(1).toInt(), 1);
        if (ending == QLatin1String("answer")) {
            (*b)->SetCurrentLine(1);
            (*b)->AnswerCall();
            QTRY_COMPARE_WITH_TIMEOUT(b->established->count(), 1, Timeout);
            (*a)->HangUpLastCall();
            QTRY_COMPARE_WITH_TIMEOUT(b->cleared->count(), 1, Timeout);
        } else if (ending == QLatin1String("caller hangs up")) {
            QTest::qWait(500);
            (*a)->HangUpLastCall();
        } else if (ending == QLatin1String("refuse")) {
            (*b)->SetCurrentLine(1);
            (*b)->RejectCall();
        }
    }
    if (reason < 0) {
        // Nothing more comes of an answered call.
        QTest::qWait(1000);
        QCOMPARE(b->missed->count(), 0);
        return;
    }

    // The missed call comes once the call is over, after its cleared event when it had a line.
    const int waitMs = (ending == QLatin1String("wait") ? RingLimitSeconds * 1000 : 0) + Timeout;
    QTRY_COMPARE_WITH_TIMEOUT(b->missed->count(), 1, waitMs);
    const QVariantList missed = b->missed->at(0);
    QVERIFY2(missed.at(0).toString().contains(QStringLiteral("sip:alice@127.0.0.1")),
             qPrintable(missed.at(0).toString()));
    QCOMPARE(missed.at(1).toInt(), missedLine);
    QCOMPARE(int(missed.at(2).value<MissedCallReason>()), reason);
    QCOMPARE(b->incoming->count(), rang ? 1 : 0);
    if (missedLine != 0) {
        QCOMPARE(b->cleared->count(), 1);
        QCOMPARE(b->cleared->at(0).at(2).toInt(), missedLine);
    } else {
        QCOMPARE(b->cleared->count(), 0);
    }
    // Bob's cleared event carries the status that ended the call: 302 when it was redirected after
    // ringing, 408 when the ring limit ran out.
    if (reason == int(MissedCallReason::Forwarded) && missedLine != 0)
        QCOMPARE(b->cleared->at(0).at(1).toInt(), 302);
    if (reason == int(MissedCallReason::NotAnswered))
        QCOMPARE(b->cleared->at(0).at(1).toInt(), 408);

    if (carolRings) {
        // Alice's call follows the redirection to Carol.
        QTRY_COMPARE_WITH_TIMEOUT(c->incoming->count(), 1, Timeout);
        QVERIFY(c->incoming->at(0).at(0).toString().contains(QStringLiteral("alice")));
    }
    // Zero skips the check. In the ring limit row this means that nothing is verified about how
    // Alice's side ends.
    if (callerStatus != 0) {
        QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
        QCOMPARE(a->cleared->at(0).at(1).toInt(), callerStatus);
    }
    // One event per call: nothing more arrives afterwards.
    QTest::qWait(500);
    QCOMPARE(b->missed->count(), 1);
}

void TestEngineMissed::seventhCallIsMissedAsLinesBusy()
{
    QUdpSocket socket;
    // Port 0 lets the system choose a free port, which avoids a clash with the phones' fixed ones.
    QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
    ringAllLines(*b, socket, Timeout);
    // A failed check inside a helper returns only from that helper, so the test has to ask before
    // going on.
    if (QTest::currentTestFailed())
        return;
    (*a)->StartCall(b->uri());
    QTRY_COMPARE_WITH_TIMEOUT(b->missed->count(), 1, Timeout);
    QCOMPARE(b->missed->at(0).at(1).toInt(), 0);
    QCOMPARE(int(b->missed->at(0).at(2).value<MissedCallReason>()), int(MissedCallReason::LinesBusy));
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QCOMPARE(a->cleared->at(0).at(1).toInt(), 486);
    QCOMPARE(b->incoming->count(), 6);
}

void TestEngineMissed::awayWinsOverAutoAnswer()
{
    (*b)->Config()->SetAutoAnswerEnabled(1);
    setUpBob(true, QString(), QStringLiteral("always"), 20);
    (*a)->StartCall(b->uri());
    QTRY_COMPARE_WITH_TIMEOUT(a->cleared->count(), 1, Timeout);
    QCOMPARE(a->cleared->at(0).at(1).toInt(), 486);
    // Read without waiting: Bob's missed call must already be reported when Alice's call is
    // cleared.
    QCOMPARE(b->missed->count(), 1);
    QCOMPARE(int(b->missed->at(0).at(2).value<MissedCallReason>()), int(MissedCallReason::DoNotDisturb));
    QCOMPARE(b->established->count(), 0);
}

// Each row spoils one setting and leaves the others usable, so the key names the single setting
// the notice has to mention.
void TestEngineMissed::unusableForwardingStaysOff_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("afterSeconds");
    QTest::addColumn<QString>("key");

    QTest::newRow("not an address") << "sip:"
                                    << "always" << 20 << "ForwardAddress";
    QTest::newRow("the phone itself") << "sip:bob@127.0.0.1:5682"
                                      << "always" << 20 << "ForwardAddress";
    QTest::newRow("unknown condition") << "sip:carol@127.0.0.1:5683"
                                       << "sometimes" << 20 << "ForwardWhen";
    // One second below the 5 that the "forwarded unanswered" row uses with success.
    QTest::newRow("too soon") << "sip:carol@127.0.0.1:5683"
                              << "noanswer" << 4 << "ForwardAfterSeconds";
    QTest::newRow("too late") << "sip:carol@127.0.0.1:5683"
                              << "noanswer" << 111 << "ForwardAfterSeconds";
}

void TestEngineMissed::unusableForwardingStaysOff()
{
    QFETCH(QString, address);
    QFETCH(QString, when);
    QFETCH(int, afterSeconds);
    QFETCH(QString, key);

    setUpBob(false, address, when, afterSeconds);
    QTRY_COMPARE_WITH_TIMEOUT(b->notified->count(), 1, Timeout);
    const QString text = b->notified->at(0).at(0).toString();
    // Checks the fixed start of the notice and the setting's key, leaving the rest of the wording
    // free to change.
    QVERIFY2(text.startsWith(QStringLiteral("Encaminhamento desligado: ")) && text.contains(key), qPrintable(text));
    // Said once: the same settings applied again say nothing more.
    (*b)->ApplyConfig();
    QTest::qWait(300);
    QCOMPARE(b->notified->count(), 1);

    // Calls ring as without forwarding.
    (*a)->StartCall(b->uri());
    QTRY_COMPARE_WITH_TIMEOUT(b->incoming->count(), 1, Timeout);
    // Bob's incoming event has arrived by now, so a redirection made instead of ringing would have
    // failed the wait above; this confirms that Carol's phone has not rung as well.
    QCOMPARE(c->incoming->count(), 0);
}

QTEST_GUILESS_MAIN(TestEngineMissed)
#include "tst_engine_missed.moc"
