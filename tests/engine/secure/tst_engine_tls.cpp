#include "AdminKeys.h"
#include "EnginePhone.h"
#include "ToneTools.h"

#include "engine/IConfig.h"

#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>

// SIP over TLS and SRTP between two of our engines registered at Kamailio on 127.0.0.1 (TLS_DIR: the
// fixture's throw-away CA in certificates/, a certificate from it on TLS port 5651 and one from another CA on
// 5653). A phone checks the server's certificate against the CA it was given unless an administrator turns the
// check off; a certificate it cannot check ends the connection before anything is sent, and the status log says
// why. liblinphone takes no TLS connections itself: calls reach a phone down the connection it registered on.
class TestEngineTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void registrar_data();
    void registrar();
    void transferOverTls();

private:
    QTemporaryDir m_tones;
    QString m_tone;
};

namespace {

constexpr int Timeout = 20000;
const QString Dir = QStringLiteral(TLS_DIR);

QStringList texts(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& event : spy)
        out.append(event.value(0).toString());
    return out;
}

QString registerOverTls(EnginePhone& phone, int registrarPort, int verify)
{
    QSignalSpy registered(phone.engine.get(), &IKestPhone::OnRegistered);
    const QString keys = QStringLiteral("SipTransport=TLS\nMediaEncryption=SRTP\nMediaEncryptionMandatory=1\n"
                                        "TlsCaFile=%1/certificates/ca.pem\nTlsVerifyServer=%2\nRegDomain=127.0.0.1:%3\n"
                                        "RegPass=secret%4\nRegExpire=120\n")
                             .arg(Dir)
                             .arg(verify)
                             .arg(registrarPort)
                             .arg(phone.user.right(1));
    if (!loadAdminKeys(phone, keys))
        return QStringLiteral("keys not loaded");
    if (!QTest::qWaitFor([&] { return !registered.isEmpty(); }, Timeout))
        return QStringLiteral("no registration event");
    return registered.first().at(0).toString();
}

} // namespace

void TestEngineTls::initTestCase()
{
    QVERIFY(m_tones.isValid());
    m_tone = m_tones.filePath(QStringLiteral("tone.wav"));
    QVERIFY(ToneTools::writeTone(m_tone, 1000, 30));
}

void TestEngineTls::registrar_data()
{
    QTest::addColumn<int>("registrarPort");
    QTest::addColumn<int>("verify");
    QTest::addColumn<bool>("connects");
    QTest::addRow("certificate from the trusted CA") << 5651 << 1 << true;
    QTest::addRow("certificate from another CA") << 5653 << 1 << false;
    QTest::addRow("another CA, check turned off") << 5653 << 0 << true;
}

void TestEngineTls::registrar()
{
    QFETCH(int, registrarPort);
    QFETCH(int, verify);
    QFETCH(bool, connects);

    QFile kamailioLog(Dir + QStringLiteral("/kamailio.log"));
    QVERIFY(kamailioLog.open(QIODevice::ReadOnly));
    kamailioLog.seek(kamailioLog.size());

    EnginePhone a(QStringLiteral("1001"), 5662, 33880, m_tone, 20);
    const QString aRegistered = registerOverTls(a, registrarPort, verify);
    if (!connects) {
        QVERIFY2(aRegistered.startsWith(QStringLiteral("Registration failed")), qPrintable(aRegistered));
        const QStringList log = texts(*a.notified);
        QVERIFY2(!log.filter(QStringLiteral("TLS")).filter(QStringLiteral("certificado")).isEmpty(),
                 qPrintable(log.join(QLatin1Char('\n'))));
        // Nothing reached the registrar, over TLS or otherwise.
        QTest::qWait(500);
        QVERIFY(!kamailioLog.readAll().contains("REGISTRAR accepted REGISTER from 1001"));
        return;
    }
    QVERIFY2(aRegistered.startsWith(QStringLiteral("Registered")), qPrintable(aRegistered));
    QCOMPARE(texts(*a.notified).filter(QStringLiteral("verificação do certificado")).size(), verify == 0 ? 1 : 0);
    if (verify == 0)
        return;

    EnginePhone b(QStringLiteral("1002"), 5664, 33900, m_tone, 20);
    const QString bRegistered = registerOverTls(b, registrarPort, verify);
    QVERIFY2(bRegistered.startsWith(QStringLiteral("Registered")), qPrintable(bRegistered));
    // TLS only: nothing listens in clear on the SIP port.
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress::LocalHost, quint16(b.port)));
    udp.close();

    a->StartCall(QStringLiteral("1002"));
    QTRY_COMPARE_WITH_TIMEOUT(b.incoming->count(), 1, Timeout);
    b->SetCurrentLine(b.incoming->first().at(1).toInt());
    b->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(a.established->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(texts(*a.notified).filter(QStringLiteral("Chamada criptografada: SRTP")).size(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(texts(*b.notified).filter(QStringLiteral("Chamada criptografada: SRTP")).size(), 1, Timeout);

    // DTMF, recording and a text message work as they do in clear.
    a->SendTone(QStringLiteral("7"));
    QTRY_COMPARE_WITH_TIMEOUT(b.tones->count(), 1, Timeout);
    const QString recording = a.dir.filePath(QStringLiteral("gravada"));
    a->StartRecording(recording);
    QTest::qWait(2000);
    a->StopRecording();
    const ToneTools::Samples heard = ToneTools::read(recording + QStringLiteral(".wav"));
    QVERIFY2(heard.error.isEmpty(), qPrintable(heard.error));
    QVERIFY2(ToneTools::toneAmplitude(heard, 1000) > 500, qPrintable(QString::number(ToneTools::toneAmplitude(heard, 1000))));
    a->SendTextMessage(QStringLiteral("1002"), QStringLiteral("por TLS"), 1);
    QTRY_COMPARE_WITH_TIMEOUT(b.textReceived->count(), 1, Timeout);
    QCOMPARE(b.textReceived->first().at(1).toString(), QStringLiteral("por TLS"));

    b->HangUpLastCall();
    QTRY_COMPARE_WITH_TIMEOUT(a.cleared->count(), 1, Timeout);
    QVERIFY(a.cleared->first().at(0).toString().contains(QStringLiteral("Call completed")));
    // Every request went over TLS.
    const QByteArray log = kamailioLog.readAll();
    QVERIFY2(log.contains("REGISTRAR accepted REGISTER from 1001 as user 1001 over tls"), log.constData());
    QVERIFY2(log.contains("ROUTED INVITE from 1001 to sip:1002@") && !log.contains("over udp"), log.constData());
}

void TestEngineTls::transferOverTls()
{
    // 1001 calls 1002, who hands the call on to 1003: the REFER and the new call go over TLS too, encrypted.
    EnginePhone a(QStringLiteral("1001"), 5662, 33880, m_tone, 20);
    EnginePhone b(QStringLiteral("1002"), 5664, 33900, m_tone, 20);
    EnginePhone c(QStringLiteral("1003"), 5666, 33960, m_tone, 20);
    for (EnginePhone* phone : {&a, &b, &c}) {
        const QString registered = registerOverTls(*phone, 5651, 1);
        QVERIFY2(registered.startsWith(QStringLiteral("Registered")), qPrintable(registered));
    }
    a->StartCall(QStringLiteral("1002"));
    QTRY_COMPARE_WITH_TIMEOUT(b.incoming->count(), 1, Timeout);
    b->SetCurrentLine(b.incoming->first().at(1).toInt());
    b->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(a.established->count(), 1, Timeout);

    b->TransferCall(QStringLiteral("1003"));
    QTRY_COMPARE_WITH_TIMEOUT(c.incoming->count(), 1, Timeout);
    QVERIFY2(c.incoming->first().at(0).toString().contains(QStringLiteral("sip:1001@")),
             qPrintable(c.incoming->first().at(0).toString()));
    c->SetCurrentLine(c.incoming->first().at(1).toInt());
    c->AnswerCall();
    QTRY_COMPARE_WITH_TIMEOUT(c.established->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(b.cleared->count(), 1, Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(texts(*c.notified).filter(QStringLiteral("Chamada criptografada: SRTP")).size(), 1, Timeout);
    c->SendTone(QStringLiteral("3"));
    QTRY_COMPARE_WITH_TIMEOUT(a.tones->count(), 1, Timeout);
    c->HangUpLastCall();
    QTRY_VERIFY_WITH_TIMEOUT(a.cleared->count() >= 1, Timeout);
}

QTEST_GUILESS_MAIN(TestEngineTls)
#include "tst_engine_tls.moc"
