/*
 * Checks how EngineConfig reads and writes the security keys, with a temporary vontel.ini for each
 * case and no engine running. Text goes in through Load, which returns the number of keys it
 * accepted and leaves a notice for a refused one; Security() gives the resulting values and Store
 * writes them back. Whole settings are compared through entries(), so a change in any entry shows
 * up.
 */
#include "engine/linphone/EngineConfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The administrator's keys of vontel.ini for transport, TLS, media encryption and the registrar-only rule: read,
// kept, refused with a notice when their value makes no sense, and absent from a file at the defaults.
class TestSecuritySettings : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAreTheOldPhone();
    void keysSurviveStoreAndLoad();
    void badValuesKeepTheDefault_data();
    void badValuesKeepTheDefault();
};

namespace {

QString readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

void TestSecuritySettings::defaultsAreTheOldPhone()
{
    const SecuritySettings s;
    QCOMPARE(s.sipTransport, QStringLiteral("UDP"));
    QCOMPARE(s.mediaEncryption, QStringLiteral("None"));
    QCOMPARE(s.tlsVerifyServer, 1);
    QCOMPARE(s.acceptOnlyFromRegistrar, 1);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    EngineConfig().Store(file);
    const QString text = readAll(file);
    // The search is for plain substrings, so "SipTransport" also rules out SipTransportPort and
    // "MediaEncryption" rules out MediaEncryptionMandatory.
    for (const char* key :
         {"SipTransport", "MediaEncryption", "TlsCaFile", "TlsVerifyServer", "AcceptOnlyFromRegistrar"})
        QVERIFY2(!text.contains(QLatin1String(key)), qPrintable(text));
}

void TestSecuritySettings::keysSurviveStoreAndLoad()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // As an administrator would type them: any letter case, a Windows path whose backslashes are doubled.
    f.write("[VONTEL]\r\nListenPort=5070\r\nSipTransport=tls\r\nSipTransportPort=5061\r\nMediaEncryption=srtp\r\n"
            "MediaEncryptionMandatory=0\r\nTlsCaFile=c:\\\\tqz\\\\ca.pem\r\nTlsVerifyServer="
            "0\r\nAcceptOnlyFromRegistrar=0\r\n");
    // Closing flushes the text to disk; Load opens the file by name and could otherwise find it
    // incomplete.
    f.close();
    EngineConfig in;
    // ListenPort counts along with the seven security keys, which makes 8.
    QCOMPARE(in.Load(file), 8);
    QVERIFY(in.LoadNotices().isEmpty());
    SecuritySettings s = in.Security();
    // The file says "tls": names are matched in any letter case and kept in capitals.
    QCOMPARE(s.sipTransport, QStringLiteral("TLS"));
    QCOMPARE(s.sipTransportPort, 5061);
    QCOMPARE(s.mediaEncryption, QStringLiteral("SRTP"));
    QCOMPARE(s.mediaEncryptionMandatory, 0);
    // After C++ escaping the file holds c:\\tqz\\ca.pem, and loading turns each doubled backslash
    // into one.
    QCOMPARE(s.tlsCaFile, QStringLiteral("c:\\tqz\\ca.pem"));
    QCOMPARE(s.tlsVerifyServer, 0);
    QCOMPARE(s.acceptOnlyFromRegistrar, 0);

    // The settings dialog's store keeps them.
    in.Store(file);
    EngineConfig again;
    QCOMPARE(again.Load(file) > 0, true);
    QCOMPARE(again.Security().entries(), s.entries());
    // The surrounding line breaks pin the key to the start of a line and the value to its end.
    // They also show that Store writes bare \n, though the file it replaced used \r\n.
    QVERIFY(readAll(file).contains(QStringLiteral("\nSipTransport=TLS\n")));
}

// Each row has one bad line and the key its notice must name. 70000, for instance, is above 65535,
// the highest port number.
void TestSecuritySettings::badValuesKeepTheDefault_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addRow("unknown transport") << "SipTransport=SCTP"
                                       << "SipTransport";
    QTest::addRow("port out of range") << "SipTransportPort=70000"
                                       << "SipTransportPort";
    QTest::addRow("unknown encryption") << "MediaEncryption=AES"
                                        << "MediaEncryption";
    QTest::addRow("flag not 0 or 1") << "TlsVerifyServer=yes"
                                     << "TlsVerifyServer";
    QTest::addRow("registrar rule not 0 or 1") << "AcceptOnlyFromRegistrar=2"
                                               << "AcceptOnlyFromRegistrar";
}

void TestSecuritySettings::badValuesKeepTheDefault()
{
    QFETCH(QString, line);
    QFETCH(QString, key);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(("[VONTEL]\nListenPort=5070\n" + line + "\n").toUtf8());
    f.close();
    EngineConfig in;
    // Only ListenPort is accepted. The bad line is left out of the count, adds one notice and does
    // not stop the rest from loading.
    QCOMPARE(in.Load(file), 1);
    QCOMPARE(in.LoadNotices().size(), 1);
    QVERIFY2(in.LoadNotices().first().contains(key), qPrintable(in.LoadNotices().first()));
    // No other security setting may move either, so the whole set is compared with a fresh one.
    QCOMPARE(in.Security().entries(), SecuritySettings().entries());
}

QTEST_GUILESS_MAIN(TestSecuritySettings)
#include "tst_security_settings.moc"
