/*
 * Runs real engines on loopback against SIP servers and judges them by the signals they emit, the
 * files they write and the servers' logs. A test builds its phones, puts spies on their
 * registration signal, then calls configure(), which applies the account and so starts the
 * registration whose result the spy receives. Calls follow one path: StartCall on one phone, the
 * incoming spy on the other giving the line, SetCurrentLine, AnswerCall, then the established and
 * cleared spies. SIP and RTP ports differ from test to test, and a new phone needs numbers of its
 * own.
 */
#include "EnginePhone.h"
#include "ToneTools.h"

#include "engine/IConfig.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <thread>

// Registration with digest authentication against Kamailio, started by the test's fixture on
// 127.0.0.1:KAMAILIO_PORT with users 1001/secret1 and 1002/secret2, and behind a second Kamailio acting as an
// authenticating outbound proxy on 127.0.0.1:PROXY_PORT.
class TestEngineRegistration : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared here; a slot ending in _data is not a test
    // itself but supplies the rows for the one of the same name.
    void rightPasswordRegistersAndTheRegistrarRoutesACall();
    void registrarDeliversATextMessage();
    void wrongPasswordReportsTheReason_data();
    void wrongPasswordReportsTheReason();
    void registrationThroughAnOutboundProxy();
    void outboundProxyWithCredentialsOfItsOwn_data();
    void outboundProxyWithCredentialsOfItsOwn();
    void externalAddressFromStun();
    void conferenceOfRegisteredPhones();
    void conferenceWithoutRegistrationOutlivesAPartyLeaving();

private:
    static void configure(EnginePhone& phone, const QString& domain, const QString& password,
                          const QString& proxy = QString());
    static bool holdsText(const QString& folder, const QByteArray& text);
    static QByteArray logSince(const QString& file, qint64 from);
};

// An upper limit in ms: the QTRY macros go on as soon as their condition holds, so a passing test
// does not wait this long.
static constexpr int Timeout = 20000;
static const QString Registrar = QStringLiteral("127.0.0.1:%1").arg(KAMAILIO_PORT);

// The user name is not set here: it comes from the phone's constructor. Whatever else a test
// changes in Config(), such as the caller id or the proxy's credentials, must be set before this
// call, so that the single ApplyConfig() at the end takes it in together with the account. The
// registration spy must exist by then too, as a spy records only what is emitted after it was
// made.
void TestEngineRegistration::configure(EnginePhone& phone, const QString& domain, const QString& password,
                                       const QString& proxy)
{
    IConfig* config = phone->Config();
    config->SetRegDomain(domain);
    config->SetRegPass(password);
    config->SetRegExpire(120);
    // Written even when empty, which is how the tests without an outbound proxy call it.
    config->SetProxyDomain(proxy);
    phone->ApplyConfig();
}

// Looks for the raw bytes in every readable file below the folder and stops at the first hit. Each
// file is read whole, and a file that cannot be opened is passed over. The text must be given in
// the encoding the files use.
bool TestEngineRegistration::holdsText(const QString& folder, const QByteArray& text)
{
    // Without the Hidden flag the iterator would leave out dot files.
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            return true;
    }
    return false;
}

// Covers the whole path of a registered call: both phones register, one dials a bare number, the
// other answers and hangs up, and the caller must learn of the end from the far side.
void TestEngineRegistration::rightPasswordRegistersAndTheRegistrarRoutesACall()
{
    EnginePhone a(QStringLiteral("1001"), 5231, 26000);
    EnginePhone b(QStringLiteral("1002"), 5232, 26200);
    QSignalSpy aRegistered(a.engine.get(), &IKestPhone::OnRegistered);
    QSignalSpy bRegistered(b.engine.get(), &IKestPhone::OnRegistered);
    a->Config()->SetCallerId(QStringLiteral("Alice Operator"));
    configure(a, Registrar, QStringLiteral("secret1"));
    configure(b, Registrar, QStringLiteral("secret2"));
    // Waits for any result, good or bad; the text of the first one is judged next, so a refusal
    // fails at once with its own message instead of running into the timeout.
    QTRY_VERIFY_WITH_TIMEOUT(!aRegistered.isEmpty() && !bRegistered.isEmpty(), Timeout);
    QVERIFY2(aRegistered.first().at(0).toString().startsWith(QStringLiteral("Registered")),
             qPrintable(aRegistered.first().at(0).toString()));
    QVERIFY(bRegistered.first().at(0).toString().startsWith(QStringLiteral("Registered")));

    // A bare user number goes to the registrar, which finds the other phone by its registration.
    a->StartCall(QStringLiteral("1002"));
    QTRY_COMPARE_WITH_TIMEOUT(b.incoming->count(), 1, Timeout);
    // The incoming signal carries the caller's identity as argument 0 and the line the call came
    // in on as argument 1.
    const QString from = b.incoming->first().at(0).toString();
    QVERIFY2(from.contains(QStringLiteral("Alice Operator")) && from.contains(QStringLiteral("sip:1001@")),
             qPrintable(from));
    // AnswerCall() takes no line, so the line that is ringing has to be made current first.
    b->SetCurrentLine(b.incoming->first().at(1).toInt());
    b->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(a.established->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(b.established->count(), 1, Timeout);
    b->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(a.cleared->count(), 1, Timeout);
    QVERIFY(a.cleared->first().at(0).toString().contains(QStringLiteral("Call completed")));

    // The password is in no file of the engine's own (its log included).
    QVERIFY(!holdsText(a.dir.path(), "secret1"));
    QVERIFY(!holdsText(b.dir.path(), "secret2"));
}

// The text has a letter outside ASCII, so the comparison at the receiver also proves that its
// encoding survives the way through the registrar.
void TestEngineRegistration::registrarDeliversATextMessage()
{
    EnginePhone a(QStringLiteral("1001"), 5249, 28100);
    EnginePhone b(QStringLiteral("1002"), 5250, 28300);
    QSignalSpy aRegistered(a.engine.get(), &IKestPhone::OnRegistered);
    QSignalSpy bRegistered(b.engine.get(), &IKestPhone::OnRegistered);
    configure(a, Registrar, QStringLiteral("secret1"));
    configure(b, Registrar, QStringLiteral("secret2"));
    QTRY_VERIFY_WITH_TIMEOUT(!aRegistered.isEmpty() && !bRegistered.isEmpty(), Timeout);

    // A bare user: the registrar finds the other phone by its registration.
    a->SendTextMessage(QStringLiteral("1002"), QStringLiteral("Olá, operador"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(b.textReceived->count(), 1, Timeout);
    QCOMPARE(b.textReceived->at(0).at(1).toString(), QStringLiteral("Olá, operador"));
    QVERIFY2(b.textReceived->at(0).at(0).toString().contains(QStringLiteral("sip:1001@")),
             qPrintable(b.textReceived->at(0).at(0).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(a.textStatus->count(), 1, Timeout);
    // Argument 2 of the status is the outcome, nonzero for a delivered message; argument 1 is the
    // text shown when the check fails.
    QVERIFY2(a.textStatus->at(0).at(2).toInt() != 0, qPrintable(a.textStatus->at(0).at(1).toString()));
}

// The second row pairs a user the registrar does not know with a password that is right for 1001.
// Both rows expect the same 403 answer.
void TestEngineRegistration::wrongPasswordReportsTheReason_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addRow("wrong password") << "1001" << "not-the-secret";
    QTest::addRow("unknown user") << "4040" << "secret1";
}

void TestEngineRegistration::wrongPasswordReportsTheReason()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    EnginePhone c(user, 5233, 26400);
    QSignalSpy registered(c.engine.get(), &IKestPhone::OnRegistered);
    configure(c, Registrar, password);
    QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), Timeout);
    const QString message = registered.first().at(0).toString();
    QVERIFY2(message.startsWith(QStringLiteral("Registration failed")) && message.contains(QStringLiteral("403")) &&
                 message.contains(QStringLiteral("Forbidden")),
             qPrintable(message));
    // The reason is text for display, so it must not repeat the password that was tried.
    QVERIFY(!message.contains(password));
    QVERIFY(!holdsText(c.dir.path(), password.toUtf8()));
}

// Registrar is passed as the proxy here, not as the domain. The success text must still name the
// user at vontel.test, which shows that the proxy changes the route of the request and not the
// identity.
void TestEngineRegistration::registrationThroughAnOutboundProxy()
{
    // The registrar's domain is a name nobody resolves; the outbound proxy is what carries the request.
    EnginePhone d(QStringLiteral("1002"), 5234, 26600);
    QSignalSpy registered(d.engine.get(), &IKestPhone::OnRegistered);
    configure(d, QStringLiteral("vontel.test"), QStringLiteral("secret2"), Registrar);
    QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), Timeout);
    QVERIFY2(registered.first().at(0).toString().startsWith(QStringLiteral("Registered: sip:1002@vontel.test")),
             qPrintable(registered.first().at(0).toString()));
}

// Gives what was appended to a log after the offset, so lines left by earlier rows or tests do not
// count. A log that cannot be opened or positioned gives an empty array.
QByteArray TestEngineRegistration::logSince(const QString& file, qint64 from)
{
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from))
        return QByteArray();
    return log.readAll();
}

// With a wrong proxy password the request stops at the proxy; with a wrong registrar password the
// proxy lets it through and the registrar refuses it. The phone reports a 403 in both cases, so
// the logs have to tell them apart.
void TestEngineRegistration::outboundProxyWithCredentialsOfItsOwn_data()
{
    QTest::addColumn<QString>("proxyPassword");
    QTest::addColumn<QString>("registrarPassword");
    QTest::addColumn<bool>("registers");
    QTest::addRow("each party its own credentials") << "proxysecret" << "secret1" << true;
    QTest::addRow("wrong proxy password") << "not-the-proxy-secret" << "secret1" << false;
    QTest::addRow("wrong registrar password") << "proxysecret" << "not-the-secret" << false;
}

void TestEngineRegistration::outboundProxyWithCredentialsOfItsOwn()
{
    // A second Kamailio on 127.0.0.1:PROXY_PORT (realm "proxy.test", user proxyuser/proxysecret) challenges every
    // new request with 407 and relays it to the registrar (realm "vontel.test"). Both log the user names they
    // were given.
    QFETCH(QString, proxyPassword);
    QFETCH(QString, registrarPassword);
    QFETCH(bool, registers);
    const QString proxyLogFile = QStringLiteral(PROXY_DIR "/kamailio.log");
    const QString registrarLogFile = QStringLiteral(KAMAILIO_DIR "/kamailio.log");
    // Both sizes are taken before any phone exists, so all the traffic of this row lies behind
    // them. QFileInfo gives 0 for a file not there yet, and the log is then read from its start.
    const qint64 proxyLogStart = QFileInfo(proxyLogFile).size();
    const qint64 registrarLogStart = QFileInfo(registrarLogFile).size();
    const QString proxy = QStringLiteral("127.0.0.1:%1").arg(PROXY_PORT);

    EnginePhone a(QStringLiteral("1001"), 5481, 30600);
    EnginePhone b(QStringLiteral("1002"), 5483, 30800);
    QSignalSpy aRegistered(a.engine.get(), &IKestPhone::OnRegistered);
    QSignalSpy bRegistered(b.engine.get(), &IKestPhone::OnRegistered);
    // Set before configure(), whose ApplyConfig() hands them over together with the registrar's
    // account.
    a->Config()->SetProxyUser(QStringLiteral("proxyuser"));
    a->Config()->SetProxyPass(proxyPassword);
    configure(a, QStringLiteral("vontel.test"), registrarPassword, proxy);
    QTRY_VERIFY_WITH_TIMEOUT(!aRegistered.isEmpty(), Timeout);
    const QString result = aRegistered.first().at(0).toString();
    if (!registers) {
        QVERIFY2(result.startsWith(QStringLiteral("Registration failed")) && result.contains(QStringLiteral("403")),
                 qPrintable(result));
    } else {
        QVERIFY2(result.startsWith(QStringLiteral("Registered: sip:1001@vontel.test")), qPrintable(result));
        // A call through the proxy, which challenges the INVITE too, to a phone registered the same way.
        b->Config()->SetProxyUser(QStringLiteral("proxyuser"));
        b->Config()->SetProxyPass(QStringLiteral("proxysecret"));
        configure(b, QStringLiteral("vontel.test"), QStringLiteral("secret2"), proxy);
        QTRY_VERIFY_WITH_TIMEOUT(!bRegistered.isEmpty(), Timeout);
        QVERIFY2(bRegistered.first().at(0).toString().startsWith(QStringLiteral("Registered")),
                 qPrintable(bRegistered.first().at(0).toString()));
        a->StartCall(QStringLiteral("1002"));
        QTRY_COMPARE_WITH_TIMEOUT(b.incoming->count(), 1, Timeout);
        b->SetCurrentLine(b.incoming->first().at(1).toInt());
        b->AnswerCall();
        QTRY_COMPARE_WITH_TIMEOUT(a.established->count(), 1, Timeout);
        a->HangUpLastCall();
        QTRY_COMPARE_WITH_TIMEOUT(b.cleared->count(), 1, Timeout);
    }

    // Read only now, after the call, so that the proxy's INVITE lines are in as well as those of
    // the registration.
    const QByteArray proxyLog = logSince(proxyLogFile, proxyLogStart);
    const QByteArray registrarLog = logSince(registrarLogFile, registrarLogStart);
    // The proxy is only ever offered its own user; the registrar never sees the proxy's credentials.
    QVERIFY2(!proxyLog.contains("as user 1001"), proxyLog.constData());
    QVERIFY2(!registrarLog.contains("Proxy-Authorization"), registrarLog.constData());
    QVERIFY2(!registrarLog.contains("as user proxyuser"), registrarLog.constData());
    // Not the same as registers: in the row with the wrong registrar password the proxy accepts
    // the REGISTER although the registration as a whole fails.
    const bool proxyAccepts = proxyPassword == QLatin1String("proxysecret");
    QVERIFY2(proxyLog.contains(proxyAccepts ? "PROXY accepted REGISTER from 1001 as user proxyuser"
                                            : "PROXY refused REGISTER from 1001 as user proxyuser"),
             proxyLog.constData());
    if (registers) {
        QVERIFY2(proxyLog.contains("PROXY accepted INVITE from 1001 as user proxyuser"), proxyLog.constData());
        QVERIFY2(registrarLog.contains("REGISTRAR accepted REGISTER from 1001 as user 1001"), registrarLog.constData());
    }
    QVERIFY(!holdsText(a.dir.path(), "proxysecret"));
}

// Answers one STUN binding request on 127.0.0.1:port with the mapped address 203.0.113.9:40000.
static void answerOneStunRequest(QUdpSocket* socket)
{
    // Runs in the server thread. With no request within 15 s it returns without answering, so the
    // join in the test still comes back.
    if (!socket->waitForReadyRead(15000))
        return;
    QByteArray request(int(socket->pendingDatagramSize()), '\0');
    QHostAddress from;
    quint16 fromPort = 0;
    socket->readDatagram(request.data(), request.size(), &from, &fromPort);
    // 20 bytes of STUN header and one attribute of 12: a 4-byte attribute header and 8 bytes of
    // value. The bytes not written below stay zero.
    QByteArray answer(32, '\0');
    qToBigEndian<quint16>(0x0101, answer.data());
    // The length field leaves out the 20-byte header, hence 12 and not 32.
    qToBigEndian<quint16>(12, answer.data() + 2);
    // Bytes 4 to 19 are the magic cookie and the transaction id. They must come back unchanged, or
    // the client cannot match the answer to its request.
    memcpy(answer.data() + 4, request.constData() + 4, 16);
    // XOR-MAPPED-ADDRESS: its value is one reserved byte, the address family (1 for IPv4), the
    // port and the address.
    qToBigEndian<quint16>(0x0020, answer.data() + 20);
    qToBigEndian<quint16>(8, answer.data() + 22);
    answer[25] = 0x01;
    // The port is XORed with the upper half of the magic cookie: 40000 is 0x9C40, and 0x9C40 ^
    // 0x2112 goes out as 0xBD52.
    qToBigEndian<quint16>(quint16(40000 ^ 0x2112), answer.data() + 26);
    qToBigEndian<quint32>(QHostAddress(QStringLiteral("203.0.113.9")).toIPv4Address() ^ 0x2112A442, answer.data() + 28);
    socket->writeDatagram(answer, from, fromPort);
}

void TestEngineRegistration::externalAddressFromStun()
{
    EnginePhone e(QStringLiteral("stun"), 5235, 26800);
    // No server: the local address.
    QCOMPARE(e->RetrieveExternalAddress(), QStringLiteral("127.0.0.1:5235"));
    // A server that does not answer: the local address, after a short wait.
    e->Config()->SetStunServer(QStringLiteral("127.0.0.1:5236"));
    e->ApplyConfig();
    QCOMPARE(e->RetrieveExternalAddress(), QStringLiteral("127.0.0.1:5235"));
    // A server that answers: what it saw, with our SIP port.
    auto socket = std::make_unique<QUdpSocket>();
    // Bound before the thread starts and before the engine learns of the server, so a request sent
    // early waits in the socket instead of being lost.
    QVERIFY(socket->bind(QHostAddress::LocalHost, 5237));
    // A QObject can be pushed only from the thread it belongs to, but one that belongs to no
    // thread can be pulled by another. So this thread lets go of the socket and the server thread
    // takes it; at its end the server lets go likewise, and the socket is destroyed here.
    socket->moveToThread(nullptr);
    std::thread server([&socket] {
        socket->moveToThread(QThread::currentThread());
        answerOneStunRequest(socket.get());
        socket->moveToThread(nullptr);
    });
    e->Config()->SetStunServer(QStringLiteral("127.0.0.1:5237"));
    e->ApplyConfig();
    // Returns the address directly and keeps this thread busy until then, which is why the answer
    // has to come from another thread.
    const QString address = e->RetrieveExternalAddress();
    // Comes before the comparison because a failing QCOMPARE leaves the function, and destroying a
    // std::thread not yet joined ends the process. The thread also uses the socket by reference,
    // so it must be done before the socket goes.
    server.join();
    // The mapped port 40000 is not used: the result joins the address the server saw with the
    // phone's own SIP port.
    QCOMPARE(address, QStringLiteral("203.0.113.9:5235"));
}

void TestEngineRegistration::conferenceOfRegisteredPhones()
{
    // Each phone sends its own tone; the two far ends must hear each other through the host.
    QTemporaryDir tones;
    const QString toneB = tones.filePath(QStringLiteral("b.wav")), toneC = tones.filePath(QStringLiteral("c.wav"));
    QVERIFY(ToneTools::writeTone(toneB, 1000, 120));
    QVERIFY(ToneTools::writeTone(toneC, 1500, 120));
    EnginePhone a(QStringLiteral("1001"), 5241, 27000);
    EnginePhone b(QStringLiteral("1002"), 5242, 27200, toneB);
    EnginePhone c(QStringLiteral("1003"), 5243, 27400, toneC);
    int registeredCount = 0;
    for (EnginePhone* p : {&a, &b, &c}) {
        QSignalSpy registered(p->engine.get(), &IKestPhone::OnRegistered);
        // The password follows from the last digit of the user: 1002 gives secret2.
        configure(*p, Registrar, QStringLiteral("secret%1").arg(p->user.right(1)));
        QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), Timeout);
        registeredCount += registered.first().at(0).toString().startsWith(QStringLiteral("Registered")) ? 1 : 0;
    }
    QCOMPARE(registeredCount, 3);
    // The caller's count is compared with its value before the call, since the host makes two
    // calls: the second waits for 2. The callee is expected to have exactly one incoming call, so
    // it must be a phone not called before.
    auto establish = [](EnginePhone& from, EnginePhone& to, const QString& number) {
        const int fromEstablished = from.established->count();
        from->StartCall(number);
        QTRY_COMPARE_WITH_TIMEOUT(to.incoming->count(), 1, Timeout);
        to->SetCurrentLine(to.incoming->first().at(1).toInt());
        to->AnswerCall();
        QTRY_COMPARE_WITH_TIMEOUT(from.established->count(), fromEstablished + 1, Timeout);
    };
    establish(a, b, QStringLiteral("1002"));
    a->SetCurrentLine(2);
    establish(a, c, QStringLiteral("1003"));
    a->JoinToCurrentCall(1);
    QTest::qWait(1500);
    // The name is given without extension; the recording is read back below as conference.wav.
    // Both phones can use the same name because each writes into its own folder.
    b->StartRecording(b.dir.filePath(QStringLiteral("conference")));
    c->StartRecording(c.dir.filePath(QStringLiteral("conference")));
    QTest::qWait(2500);
    b->StopRecording();
    c->StopRecording();
    const ToneTools::Samples atB = ToneTools::read(b.dir.filePath(QStringLiteral("conference.wav")));
    const ToneTools::Samples atC = ToneTools::read(c.dir.filePath(QStringLiteral("conference.wav")));
    // At this phone the tone looked for is the other far end's, 1500 Hz, not its own 1000 Hz; the
    // next check is the mirror image.
    QVERIFY2(ToneTools::toneAmplitude(atB, 1500) > 500, qPrintable(QString::number(ToneTools::toneAmplitude(atB, 1500))));
    QVERIFY2(ToneTools::toneAmplitude(atC, 1000) > 500, qPrintable(QString::number(ToneTools::toneAmplitude(atC, 1000))));

    // One leg leaves, then the host ends the rest: no crash, every end reported.
    b->HangUpLastCall();
    QTRY_VERIFY_WITH_TIMEOUT(a.cleared->count() >= 1, Timeout);
    QTest::qWait(500);
    // Goes through the lines one by one instead of assuming which still has a call, so
    // HangUpLastCall() is also called on lines without one.
    for (int line = 1; line <= 6; ++line) {
        a->SetCurrentLine(line);
        a->HangUpLastCall();
    }
    QTRY_VERIFY_WITH_TIMEOUT(c.cleared->count() >= 1, Timeout);
    QTRY_VERIFY_WITH_TIMEOUT(a.cleared->count() >= 2, Timeout);
}

// No phone is configured with an account: calls go straight to the other's URI. Unlike the test
// above, it counts the ends exactly after each departure.
void TestEngineRegistration::conferenceWithoutRegistrationOutlivesAPartyLeaving()
{
    EnginePhone a(QStringLiteral("alice"), 5244, 27600);
    EnginePhone b(QStringLiteral("bob"), 5245, 27800);
    EnginePhone c(QStringLiteral("carol"), 5246, 28000);
    auto establish = [](EnginePhone& from, EnginePhone& to) {
        const int fromEstablished = from.established->count();
        from->StartCall(to.uri());
        QTRY_COMPARE_WITH_TIMEOUT(to.incoming->count(), 1, Timeout);
        to->SetCurrentLine(to.incoming->first().at(1).toInt());
        to->AnswerCall();
        QTRY_COMPARE_WITH_TIMEOUT(from.established->count(), fromEstablished + 1, Timeout);
    };
    establish(a, b);
    a->SetCurrentLine(2);
    establish(a, c);
    a.notified->clear();
    QVERIFY(a->JoinToCurrentCall(1) != 0);
    QTRY_VERIFY_WITH_TIMEOUT(!a.held->isEmpty() && a.held->last() == (QVariantList{1, 0}), Timeout);
    // A party leaving the conference ends its own call only; the other one carries on and ends normally.
    b->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(a.cleared->count(), 1, Timeout);
    // A count of 1 could still grow, so it is checked again after a second: an end of the other
    // call that came late would show here.
    QTest::qWait(1000);
    QCOMPARE(a.cleared->count(), 1);
    QCOMPARE(c.cleared->count(), 0);
    c->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(a.cleared->count(), 2, Timeout);
}

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestEngineRegistration)
#include "tst_engine_registration.moc"
