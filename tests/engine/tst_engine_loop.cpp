#include "EnginePhone.h"

#include "engine/linphone/CoreLoop.h"
#include "engine/IConfig.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The loop that iterates the core: a readable SIP socket gets a turn at once, and the core's own timers still
// fire when nothing arrives, at the quick pace and when idle: a request whose first copy is lost is retransmitted
// and its late answer taken, and a registration is refreshed by an engine that has gone to sleep.
class TestEngineLoop : public QObject
{
    Q_OBJECT

private slots:
    void readableSocketTurnsAtOnce();
    void socketNobodyReadsDoesNotSpin();
    void lostRequestIsRetransmitted_data();
    void lostRequestIsRetransmitted();
    void idleEngineRefreshesRegistration();
};

namespace {

constexpr int Timeout = 20000;
constexpr int EnginePort = 5700;
constexpr int PeerPort = 5701;
constexpr int SocketPort = 5702;
constexpr int RtpBase = 34000;

// A plain UDP socket bound on 127.0.0.1, outside Qt.
int boundSocket(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void poke(int port)
{
    QUdpSocket sender;
    sender.writeDatagram("x", QHostAddress::LocalHost, quint16(port));
}

// A SIP peer on a raw socket that loses the first copy of each request (by its Via branch) and answers the
// second with the status it is given.
struct LossyPeer
{
    QUdpSocket socket;
    // Every request received, in order.
    QList<QByteArray> requests;
    int status = 200;
    QByteArray reason = "OK";

    LossyPeer() { socket.bind(QHostAddress::LocalHost, PeerPort); }

    static QByteArray header(const QByteArray& request, const QByteArray& name)
    {
        const QRegularExpression line(QStringLiteral("^%1:\\s*(.*?)\\r?$").arg(QString::fromLatin1(name)),
                                      QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        return line.match(QString::fromLatin1(request)).captured(1).toLatin1();
    }
    static QByteArray branch(const QByteArray& request)
    {
        return QRegularExpression(QStringLiteral("branch=([^;,\\s]+)"))
            .match(QString::fromLatin1(header(request, "Via")))
            .captured(1)
            .toLatin1();
    }
    static QByteArray method(const QByteArray& request) { return request.left(request.indexOf(' ')); }
    // Copies of the request with this method and branch received so far.
    int copies(const QByteArray& m, const QByteArray& b) const
    {
        return int(std::count_if(requests.begin(), requests.end(),
                                 [&](const QByteArray& r) { return method(r) == m && branch(r) == b; }));
    }
    // The branch of the newest request with this method, or empty.
    QByteArray lastBranch(const QByteArray& m) const
    {
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (method(*it) == m)
                return branch(*it);
        }
        return QByteArray();
    }

    void serve()
    {
        while (socket.hasPendingDatagrams()) {
            QByteArray datagram(int(socket.pendingDatagramSize()), Qt::Uninitialized);
            QHostAddress from;
            quint16 fromPort = 0;
            socket.readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
            if (datagram.startsWith("SIP/2.0") || datagram.trimmed().isEmpty())
                continue;
            requests.append(datagram);
            const QByteArray m = method(datagram);
            if (m == "ACK" || copies(m, branch(datagram)) < 2)
                continue;
            QByteArray response = "SIP/2.0 " + QByteArray::number(status) + " " + reason + "\r\n";
            response += "Via: " + header(datagram, "Via") + "\r\n";
            response += "From: " + header(datagram, "From") + "\r\n";
            QByteArray to = header(datagram, "To");
            if (!to.contains(";tag="))
                to += ";tag=lossy";
            response += "To: " + to + "\r\n";
            response += "Call-ID: " + header(datagram, "Call-ID") + "\r\n";
            response += "CSeq: " + header(datagram, "CSeq") + "\r\n";
            if (m == "REGISTER") {
                response +=
                    "Contact: " + header(datagram, "Contact") + ";expires=" + header(datagram, "Expires") + "\r\n";
                response += "Expires: " + header(datagram, "Expires") + "\r\n";
            }
            response += "Content-Length: 0\r\n\r\n";
            socket.writeDatagram(response, from, fromPort);
        }
    }
};

void registerAt(EnginePhone& phone, int expires)
{
    IConfig* config = phone->Config();
    config->SetRegDomain(QStringLiteral("127.0.0.1:%1").arg(PeerPort));
    config->SetRegPass(QStringLiteral("secret"));
    config->SetRegExpire(expires);
    phone->ApplyConfig();
}

} // namespace

void TestEngineLoop::readableSocketTurnsAtOnce()
{
    int fd = boundSocket(SocketPort);
    QVERIFY(fd >= 0);
    int timerTurns = 0;
    int socketTurns = 0;
    int read = 0;
    CoreLoop loop(
        [&](bool fromTimer) {
            ++(fromTimer ? timerTurns : socketTurns);
            char buffer[64];
            while (::recv(fd, buffer, sizeof buffer, 0) > 0)
                ++read;
            return true;
        },
        [] { return false; });
    loop.start();
    loop.watchPort(SocketPort);
    QCOMPARE(loop.watchedSockets(), 1);
    QCOMPARE(loop.interval(), CoreLoop::IdleMs);

    poke(SocketPort);
    QTRY_COMPARE_WITH_TIMEOUT(read, 1, Timeout);
    QVERIFY(socketTurns >= 1);
    // Traffic: the quicker pace, for the retransmissions that may follow.
    QCOMPARE(loop.interval(), CoreLoop::RecentMs);

    // The core opens its transport again (a network change): the new socket is watched from the next turn.
    ::close(fd);
    fd = boundSocket(SocketPort);
    QVERIFY(fd >= 0);
    const int before = timerTurns;
    QTRY_VERIFY_WITH_TIMEOUT(timerTurns > before, Timeout);
    QCOMPARE(loop.watchedSockets(), 1);
    const int socketTurnsBefore = socketTurns;
    poke(SocketPort);
    QTRY_COMPARE_WITH_TIMEOUT(read, 2, Timeout);
    QVERIFY(socketTurns > socketTurnsBefore);
    loop.stop();
    ::close(fd);
}

void TestEngineLoop::socketNobodyReadsDoesNotSpin()
{
    const int fd = boundSocket(SocketPort);
    QVERIFY(fd >= 0);
    int timerTurns = 0;
    int socketTurns = 0;
    CoreLoop loop(
        [&](bool fromTimer) {
            ++(fromTimer ? timerTurns : socketTurns);
            return true;
        },
        [] { return false; });
    loop.start();
    loop.watchPort(SocketPort);
    poke(SocketPort);
    QTRY_VERIFY_WITH_TIMEOUT(timerTurns >= 3, Timeout);
    // A datagram that stays unread gets a bounded number of turns between two of the timer's.
    QVERIFY2(
        socketTurns <= 201 * (timerTurns + 1),
        qPrintable(QStringLiteral("%1 turns from the socket, %2 from the timer").arg(socketTurns).arg(timerTurns)));
    QVERIFY(socketTurns >= 1);
    loop.stop();
    ::close(fd);
}

void TestEngineLoop::lostRequestIsRetransmitted_data()
{
    QTest::addColumn<QByteArray>("method");
    // An INVITE while its call is up (the quick pace), a REGISTER of an engine with no call.
    QTest::addRow("INVITE answered 486") << QByteArray("INVITE");
    QTest::addRow("REGISTER answered 200") << QByteArray("REGISTER");
}

void TestEngineLoop::lostRequestIsRetransmitted()
{
    QFETCH(QByteArray, method);
    LossyPeer peer;
    QVERIFY(peer.socket.state() == QAbstractSocket::BoundState);
    connect(&peer.socket, &QUdpSocket::readyRead, this, [&] { peer.serve(); });
    EnginePhone phone(QStringLiteral("loop"), EnginePort, RtpBase);
    QVERIFY(phone.engine->loop().watchedSockets() >= 1);
    QSignalSpy registered(phone.engine.get(), &IKestPhone::OnRegistered);

    if (method == "INVITE") {
        peer.status = 486;
        peer.reason = "Busy Here";
        phone->StartCall(QStringLiteral("sip:lossy@127.0.0.1:%1").arg(PeerPort));
        QTRY_VERIFY_WITH_TIMEOUT(!phone.cleared->isEmpty(), Timeout);
        QCOMPARE(phone.cleared->first().at(1).toInt(), 486);
    } else {
        registerAt(phone, 3600);
        QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), Timeout);
        QVERIFY2(registered.first().at(0).toString().startsWith(QStringLiteral("Registered")),
                 qPrintable(registered.first().at(0).toString()));
    }
    const QByteArray branch = peer.lastBranch(method);
    QVERIFY(!branch.isEmpty());
    QVERIFY2(peer.copies(method, branch) >= 2, "the lost first copy was not sent again");
}

void TestEngineLoop::idleEngineRefreshesRegistration()
{
    LossyPeer peer;
    connect(&peer.socket, &QUdpSocket::readyRead, this, [&] { peer.serve(); });
    EnginePhone phone(QStringLiteral("loop"), EnginePort, RtpBase);
    QSignalSpy registered(phone.engine.get(), &IKestPhone::OnRegistered);
    // Refreshed a little before it expires, which is after the engine has gone to its idle pace.
    const int expires = 60;
    registerAt(phone, expires);
    QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), Timeout);
    const QByteArray first = peer.lastBranch("REGISTER");
    QTRY_COMPARE_WITH_TIMEOUT(phone.engine->loop().interval(), CoreLoop::IdleMs, CoreLoop::RecentForMs + Timeout);
    QCOMPARE(peer.lastBranch("REGISTER"), first);

    // The refresh comes from the idle engine; its first copy is lost too, and the second answered.
    QTRY_VERIFY_WITH_TIMEOUT(peer.lastBranch("REGISTER") != first, expires * 1000);
    const QByteArray refresh = peer.lastBranch("REGISTER");
    QTRY_VERIFY_WITH_TIMEOUT(peer.copies("REGISTER", refresh) >= 2, Timeout);
    for (const auto& event : registered)
        QVERIFY2(event.at(0).toString().startsWith(QStringLiteral("Registered")), qPrintable(event.at(0).toString()));
}

QTEST_MAIN(TestEngineLoop)
#include "tst_engine_loop.moc"
