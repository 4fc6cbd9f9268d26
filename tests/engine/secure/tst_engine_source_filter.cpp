/*
 * Sets one or two engine phones against a bare UDP socket that writes SIP requests by hand and
 * reads the answers. The table-driven test sends one request per row and checks both sides: the
 * status the sender gets and what the phone's signal spies recorded. The second test shows that
 * refusing a stranger leaves calls, hang-ups and messages through the registrar working. In both,
 * a refusal is expected only once registration has finished, so registerAt has to succeed before
 * the stranger sends. Refusals are recognised by the Portuguese text of the notice, so rewording
 * it breaks the counts.
 */
#include "AdminKeys.h"
#include "EnginePhone.h"

#include "engine/IConfig.h"

#include <QFile>
#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>

// Requests that do not come through the registrar: a registered phone refuses them (403) without showing them to
// the operator and counts them in the status log; the registrar's own still ring. Kamailio (the registration
// tests' configuration) runs on 127.0.0.1:KAMAILIO_PORT; the stranger sends from 127.0.0.2, as a SIP scanner on
// the office network would.
class TestEngineSourceFilter : public QObject
{
    Q_OBJECT

private slots:
    void requestFromElsewhere_data();
    void requestFromElsewhere();
    void callsThroughTheRegistrarStillRing();
};

namespace {

constexpr int Timeout = 20000;
const QString Registrar = QStringLiteral("127.0.0.1:%1").arg(KAMAILIO_PORT);

// A sender of raw SIP from 127.0.0.2, and the final answers it got.
struct Stranger
{
    QUdpSocket socket;
    // Holds each datagram read so far in order of arrival, provisional answers included, so
    // finalStatus keeps giving the first final answer after later ones come in.
    QList<QByteArray> received;

    // Port 0 lets the system choose a free port; hostPort reads the chosen one back for the Via
    // and Contact headers.
    Stranger() { socket.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0); }
    QByteArray hostPort() const { return "127.0.0.2:" + QByteArray::number(socket.localPort()); }

    // An INVITE (with an offer) or a MESSAGE to user@127.0.0.1:port; the same id sends the same request again.
    void send(const QByteArray& method, const QByteArray& user, int port, const QByteArray& id)
    {
        // Content-Length must count bytes, not letters: the MESSAGE text has 16 characters but 18
        // bytes in UTF-8, and body.size() gives 18.
        const QByteArray body = method == "INVITE"
                                    ? QByteArray("v=0\r\no=scan 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\n"
                                                 "t=0 0\r\nm=audio 33990 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n")
                                    : QByteArray("ligação fantasma");
        const QByteArray target = "sip:" + user + "@127.0.0.1:" + QByteArray::number(port);
        // Branch, From tag and Call-ID all come from id. Sending again with the same method and id
        // therefore gives an identical request, which SIP treats as a retransmission; a new id
        // starts a new transaction.
        const QByteArray request = method + " " + target + " SIP/2.0\r\n"
                                   "Via: SIP/2.0/UDP " + hostPort() + ";branch=z9hG4bK" + id + ";rport\r\n"
                                   "Max-Forwards: 70\r\n"
                                   "From: \"scanner\" <sip:100@127.0.0.2>;tag=" + id + "\r\n"
                                   "To: <" + target + ">\r\n"
                                   "Call-ID: " + id + "@127.0.0.2\r\n"
                                   "CSeq: 1 " + method + "\r\n"
                                   "Contact: <sip:100@" + hostPort() + ">\r\n"
                                   "Content-Type: " + (method == "INVITE" ? "application/sdp" : "text/plain") + "\r\n"
                                   "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        socket.writeDatagram(request, QHostAddress::LocalHost, quint16(port));
    }
    // The status of the first final answer, 0 before one came.
    int finalStatus()
    {
        // Takes only what has already arrived and never waits, so callers poll it through
        // QTRY_COMPARE_WITH_TIMEOUT, which runs the event loop between tries.
        while (socket.hasPendingDatagrams()) {
            QByteArray datagram(int(socket.pendingDatagramSize()), Qt::Uninitialized);
            socket.readDatagram(datagram.data(), datagram.size());
            received.append(datagram);
        }
        for (const QByteArray& answer : received) {
            // "SIP/2.0 " is 8 characters long, so "SIP/2.0 403 Forbidden" gives 403. Anything that
            // is not a status line counts as 0.
            const int status = answer.startsWith("SIP/2.0 ") ? answer.mid(8, 3).toInt() : 0;
            // Provisional answers such as 180 are passed over, so a ringing phone still yields 0.
            if (status >= 200)
                return status;
        }
        return 0;
    }
};

// Counts events whose first argument contains the text, not occurrences within it. An event
// without arguments reads as an empty string.
int countContaining(const QSignalSpy& spy, const QString& text)
{
    int n = 0;
    for (const QList<QVariant>& event : spy)
        n += event.value(0).toString().contains(text) ? 1 : 0;
    return n;
}

bool registerAt(EnginePhone& phone, const QString& password)
{
    // The spy has to exist before ApplyConfig, or an early registration event would be missed.
    QSignalSpy registered(phone.engine.get(), &IKestPhone::OnRegistered);
    phone->Config()->SetRegDomain(Registrar);
    phone->Config()->SetRegPass(password);
    phone->Config()->SetRegExpire(120);
    phone->ApplyConfig();
    // The first event decides: a failure ends the wait and gives false without trying for a later
    // success. On a timeout, && stops before first() is called on an empty spy.
    return QTest::qWaitFor([&] { return !registered.isEmpty(); }, Timeout) &&
           registered.first().at(0).toString().startsWith(QStringLiteral("Registered"));
}

} // namespace

// A refusal is expected only where the phone is registered and the rule is 1. The last row keeps
// the rule on but has no registrar, and there the INVITE must ring.
void TestEngineSourceFilter::requestFromElsewhere_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<int>("acceptOnlyFromRegistrar");
    QTest::addColumn<bool>("refused");
    QTest::addRow("INVITE to a registered phone") << QByteArray("INVITE") << true << 1 << true;
    QTest::addRow("MESSAGE to a registered phone") << QByteArray("MESSAGE") << true << 1 << true;
    QTest::addRow("INVITE, check turned off") << QByteArray("INVITE") << true << 0 << false;
    QTest::addRow("MESSAGE, check turned off") << QByteArray("MESSAGE") << true << 0 << false;
    QTest::addRow("INVITE without a registrar") << QByteArray("INVITE") << false << 1 << false;
}

void TestEngineSourceFilter::requestFromElsewhere()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, registered);
    QFETCH(int, acceptOnlyFromRegistrar);
    QFETCH(bool, refused);

    EnginePhone b(QStringLiteral("1002"), 5656, 33820, QString(), 20);
    // The key is written only to turn the rule off; rows with 1 rely on the default. It is loaded
    // before registration, so the rule is settled when the request arrives.
    if (acceptOnlyFromRegistrar == 0) {
        QVERIFY(loadAdminKeys(b, QStringLiteral("AcceptOnlyFromRegistrar=0\n")));
    }
    if (registered)
        QVERIFY(registerAt(b, QStringLiteral("secret2")));

    Stranger stranger;
    // The time in milliseconds gives each row its own id, so its request is not taken for a repeat
    // of an earlier row's.
    const QByteArray id = "ghost" + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    stranger.send(method, "1002", b.port, id);
    if (refused) {
        QTRY_COMPARE_WITH_TIMEOUT(stranger.finalStatus(), 403, Timeout);
        // The scanner repeats itself: the same answer, and still one refusal in the status log.
        stranger.send(method, "1002", b.port, id);
        // A fixed wait, because the checks below expect nothing more to happen and there is no
        // event to wait for.
        QTest::qWait(1500);
        QCOMPARE(b.incoming->count(), 0);
        QCOMPARE(b.textReceived->count(), 0);
        QCOMPARE(b.connectionUp->count(), 0);
        // A second notice for the repeated request would make this count 2.
        QCOMPARE(countContaining(*b.notified, QStringLiteral("recusada (403)")), 1);
        QCOMPARE(countContaining(*b.notified, QStringLiteral(" de 127.0.0.2")), 1);
        QVERIFY(countContaining(*b.notified, QString::fromLatin1(method)) == 1);
    } else if (method == "INVITE") {
        QTRY_COMPARE_WITH_TIMEOUT(b.incoming->count(), 1, Timeout);
        QVERIFY(b.incoming->first().at(0).toString().contains(QStringLiteral("127.0.0.2")));
        // RejectCall takes no line and acts on the current one, so the line reported with the
        // incoming call is selected first. The 603 then shows that the operator, not the filter,
        // turned the call down.
        b->SetCurrentLine(b.incoming->first().at(1).toInt());
        b->RejectCall();
        QTRY_COMPARE_WITH_TIMEOUT(stranger.finalStatus(), 603, Timeout);
        QCOMPARE(countContaining(*b.notified, QStringLiteral("recusada (403)")), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(b.textReceived->count(), 1, Timeout);
        QCOMPARE(stranger.finalStatus(), 200);
        QCOMPARE(countContaining(*b.notified, QStringLiteral("recusada (403)")), 0);
    }
}

void TestEngineSourceFilter::callsThroughTheRegistrarStillRing()
{
    // Both phones run at once on one machine, so each needs its own SIP port and media ports.
    EnginePhone a(QStringLiteral("1001"), 5655, 33800, QString(), 20);
    EnginePhone b(QStringLiteral("1002"), 5656, 33820, QString(), 20);
    QVERIFY(registerAt(a, QStringLiteral("secret1")));
    QVERIFY(registerAt(b, QStringLiteral("secret2")));

    // A stranger first, then the registrar's own call and message.
    Stranger stranger;
    // This refusal supplies the single notice counted at the end of the test.
    stranger.send("INVITE", "1002", b.port, "ghost-before-call");
    QTRY_COMPARE_WITH_TIMEOUT(stranger.finalStatus(), 403, Timeout);

    a->StartCall(QStringLiteral("1002"));
    QTRY_COMPARE_WITH_TIMEOUT(b.incoming->count(), 1, Timeout);
    // The caller shown is still 1001, although the request reaches this phone by way of the
    // registrar.
    QVERIFY(b.incoming->first().at(0).toString().contains(QStringLiteral("sip:1001@")));
    b->SetCurrentLine(b.incoming->first().at(1).toInt());
    b->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(a.established->count(), 1, Timeout);
    // In-dialog requests (the BYE) pass as well.
    a->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(b.cleared->count(), 1, Timeout);
    QVERIFY(b.cleared->first().at(0).toString().contains(QStringLiteral("Call completed")));

    a->SendTextMessage(QStringLiteral("1002"), QStringLiteral("pelo registrador"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(b.textReceived->count(), 1, Timeout);
    QCOMPARE(b.textReceived->first().at(1).toString(), QStringLiteral("pelo registrador"));
    // Still only the stranger's refusal: a notice about the registrar's INVITE, BYE or MESSAGE
    // would raise the count to 2.
    QCOMPARE(countContaining(*b.notified, QStringLiteral("recusada (403)")), 1);
}

QTEST_GUILESS_MAIN(TestEngineSourceFilter)
#include "tst_engine_source_filter.moc"
