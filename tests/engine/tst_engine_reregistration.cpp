#include "EnginePhone.h"

#include "engine/IConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

// A registration through an authenticating outbound proxy kept up over several refreshes. The fixture's proxy
// (127.0.0.1:PROXY_PORT, realm "proxy.test", proxyuser/proxysecret) and registrar (127.0.0.1:REGISTRAR_PORT,
// realm "vontel.test", 1001/secret1) give nonces of three seconds and accept registrations of four, so that every
// refresh finds both parties' nonces stale and each party challenges it in turn. This registrar challenges a wrong
// password again rather than refusing it.
class TestEngineReregistration : public QObject
{
    Q_OBJECT

private slots:
    void registrationThroughAProxyOutlivesStaleNonces();
    void wrongRegistrarPasswordChallengedAgainEndsTheAttempt();

private:
    static QByteArray logSince(const QString& file, qint64 from);
};

QByteArray TestEngineReregistration::logSince(const QString& file, qint64 from)
{
    QFile log(file);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(from))
        return QByteArray();
    return log.readAll();
}

void TestEngineReregistration::registrationThroughAProxyOutlivesStaleNonces()
{
    const QString registrarLogFile = QStringLiteral(REGISTRAR_DIR "/kamailio.log");
    const QString proxyLogFile = QStringLiteral(PROXY_DIR "/kamailio.log");
    const qint64 registrarLogStart = QFileInfo(registrarLogFile).size();
    const qint64 proxyLogStart = QFileInfo(proxyLogFile).size();

    EnginePhone a(QStringLiteral("1001"), 5604, 33200);
    QSignalSpy registered(a.engine.get(), &IKestPhone::OnRegistered);
    IConfig* config = a->Config();
    config->SetRegDomain(QStringLiteral("vontel.test"));
    config->SetRegPass(QStringLiteral("secret1"));
    config->SetRegExpire(4);
    config->SetProxyDomain(QStringLiteral("127.0.0.1:%1").arg(PROXY_PORT));
    config->SetProxyUser(QStringLiteral("proxyuser"));
    config->SetProxyPass(QStringLiteral("proxysecret"));
    a->ApplyConfig();

    // The first registration and three refreshes reach the registrar.
    auto accepted = [&] {
        return logSince(registrarLogFile, registrarLogStart)
            .count("REGISTRAR accepted REGISTER from 1001 as user 1001");
    };
    QTRY_VERIFY_WITH_TIMEOUT(accepted() >= 4, 60000);
    QVERIFY(!registered.isEmpty());
    for (const QList<QVariant>& event : registered)
        QVERIFY2(event.at(0).toString().startsWith(QStringLiteral("Registered: sip:1001@vontel.test")),
                 qPrintable(event.at(0).toString()));
    // The refreshes did meet stale nonces, and the proxy was only ever offered its own user.
    const QByteArray proxyLog = logSince(proxyLogFile, proxyLogStart);
    QVERIFY2(proxyLog.contains("PROXY challenge REGISTER from 1001 (rc -"), proxyLog.constData());
    QVERIFY2(!proxyLog.contains("as user 1001"), proxyLog.constData());
    QVERIFY2(!proxyLog.contains("PROXY refused"), proxyLog.constData());
}

void TestEngineReregistration::wrongRegistrarPasswordChallengedAgainEndsTheAttempt()
{
    const QString registrarLogFile = QStringLiteral(REGISTRAR_DIR "/kamailio.log");
    const qint64 registrarLogStart = QFileInfo(registrarLogFile).size();

    EnginePhone a(QStringLiteral("1001"), 5606, 33220);
    QSignalSpy registered(a.engine.get(), &IKestPhone::OnRegistered);
    IConfig* config = a->Config();
    config->SetRegDomain(QStringLiteral("vontel.test"));
    config->SetRegPass(QStringLiteral("not-the-secret"));
    config->SetRegExpire(60);
    config->SetProxyDomain(QStringLiteral("127.0.0.1:%1").arg(PROXY_PORT));
    config->SetProxyUser(QStringLiteral("proxyuser"));
    config->SetProxyPass(QStringLiteral("proxysecret"));
    a->ApplyConfig();

    QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), 20000);
    QVERIFY2(registered.first().at(0).toString().startsWith(QStringLiteral("Registration failed: 401")),
             qPrintable(registered.first().at(0).toString()));
    // The wrong answer reached the registrar at most twice (the try once more for the registrar's first challenge,
    // then belle-sip's own answer to the next one), and nothing asks again once the failure is reported.
    auto wrongAnswers = [&] {
        return logSince(registrarLogFile, registrarLogStart).count("REGISTRAR challenges again REGISTER from 1001");
    };
    const int answered = wrongAnswers();
    QVERIFY2(answered >= 1 && answered <= 2, qPrintable(QString::number(answered)));
    QTest::qWait(3000);
    QCOMPARE(wrongAnswers(), answered);
    QCOMPARE(registered.count(), 1);
}

QTEST_GUILESS_MAIN(TestEngineReregistration)
#include "tst_engine_reregistration.moc"
