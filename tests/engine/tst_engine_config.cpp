#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/SipAddress.h"

#include "core/VontelError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The engine's INI file and the address rules, without a SIP stack.
class TestEngineConfig : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void awayAndForwardingOnlyWhenSet();
    void holdMusicFileOnlyWhenSet_data();
    void holdMusicFileOnlyWhenSet();
    void missingFileLoadsNothing();
    void garbledFileIsKept_data();
    void garbledFileIsKept();
    void windows1252FileKeepsEverySetting();
    void overLongValuesAreIgnoredAndReported_data();
    void overLongValuesAreIgnoredAndReported();
    void unreadableFileIsKept();
    void folderInPlaceOfFileIsKept();
    void storeIsAtomicAndPrivate();
    void storeFailureIsAnError();
    void codecOrder();
    void normalize_data();
    void normalize();
    void latin1Only();
};

void TestEngineConfig::roundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    EngineConfig out;
    const QString tricky = QStringLiteral("a=b\\c\nline two\r\tçã ☎ 😀 [x] ;y");
    out.SetListenPort(5099);
    out.SetRemoteVideoWindow(123456789);
    out.SetLocalVideoWindow(42);
    out.SetAutoAnswerEnabled(1);
    out.SetStunServer(QStringLiteral("stun.example.org:3478"));
    out.SetUserAgent(QStringLiteral("Agente ") + tricky);
    out.SetCallerId(QStringLiteral("Operadora Ágata"));
    out.SetRegDomain(QStringLiteral("pbx.example.org"));
    out.SetRegUser(QStringLiteral("2001"));
    out.SetRegPass(tricky);
    out.SetRegAuthId(QStringLiteral("auth2001"));
    out.SetRegExpire(-5);
    out.SetProxyDomain(QStringLiteral("proxy.example.org"));
    out.SetProxyUser(QStringLiteral("puser"));
    out.SetProxyPass(QStringLiteral("p=a=s=s"));
    out.SetEchoCancelationEnabled(0);
    out.SetNoiseReductionEnabled(1);
    out.SetAutoGainControlEnabled(1);
    out.SetCodecOrder(QStringLiteral("PCMA/8000|opus/48000|"), 0);
    out.SetActivePlaybackDevice(QStringLiteral("Alto-falantes"));
    out.SetActiveRecordDevice(QStringLiteral("Microfone"));
    out.SetActiveNetworkInterface(QStringLiteral("127.0.0.1"));
    out.SetActiveVideoDevice(QStringLiteral("Câmera"));
    out.Store(file);

    const QString text = QString::fromUtf8([&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }());
    QVERIFY(text.contains(QStringLiteral("\nListenPort=5099\n")));
    QVERIFY(text.contains(QStringLiteral("\nRegUser=2001\n")));

    EngineConfig in;
    QCOMPARE(in.Load(file), 23);
    QCOMPARE(in.ListenPort(), 5099);
    QCOMPARE(in.RemoteVideoWindow(), quintptr(123456789));
    QCOMPARE(in.LocalVideoWindow(), quintptr(42));
    QCOMPARE(in.AutoAnswerEnabled(), 1);
    QCOMPARE(in.StunServer(), out.StunServer());
    QCOMPARE(in.UserAgent(), out.UserAgent());
    QCOMPARE(in.CallerId(), out.CallerId());
    QCOMPARE(in.RegDomain(), out.RegDomain());
    QCOMPARE(in.RegUser(), out.RegUser());
    QCOMPARE(in.RegPass(), tricky);
    QCOMPARE(in.RegAuthId(), out.RegAuthId());
    QCOMPARE(in.RegExpire(), -5);
    QCOMPARE(in.ProxyDomain(), out.ProxyDomain());
    QCOMPARE(in.ProxyUser(), out.ProxyUser());
    QCOMPARE(in.ProxyPass(), out.ProxyPass());
    QCOMPARE(in.EchoCancelationEnabled(), 0);
    QCOMPARE(in.NoiseReductionEnabled(), 1);
    QCOMPARE(in.AutoGainControlEnabled(), 1);
    QCOMPARE(in.CodecOrder(), out.CodecOrder());
    QCOMPARE(in.ActivePlaybackDevice(), out.ActivePlaybackDevice());
    QCOMPARE(in.ActiveRecordDevice(), out.ActiveRecordDevice());
    QCOMPARE(in.ActiveNetworkInterface(), out.ActiveNetworkInterface());
    QCOMPARE(in.ActiveVideoDevice(), out.ActiveVideoDevice());
    QCOMPARE(in.OperatorLogin(), QStringLiteral("2001"));
}

// The keys of being away and forwarding are written only when they differ from their defaults, so a file of a
// phone that never used them stays as it was.
void TestEngineConfig::awayAndForwardingOnlyWhenSet()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    auto stored = [&file] {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    };
    EngineConfig out;
    QCOMPARE(out.DoNotDisturb(), 0);
    QCOMPARE(out.ForwardAddress(), QString());
    QCOMPARE(out.ForwardWhen(), QStringLiteral("always"));
    QCOMPARE(out.ForwardAfterSeconds(), 20);
    out.Store(file);
    for (const char* key : {"DoNotDisturb", "ForwardAddress", "ForwardWhen", "ForwardAfterSeconds"})
        QVERIFY2(!stored().contains(QLatin1String(key)), key);

    out.SetDoNotDisturb(1);
    out.SetForwardAddress(QStringLiteral("sip:2002@pbx.example.org"));
    out.SetForwardWhen(QStringLiteral("noanswer"));
    out.SetForwardAfterSeconds(35);
    out.Store(file);
    EngineConfig in;
    in.Load(file);
    QCOMPARE(in.DoNotDisturb(), 1);
    QCOMPARE(in.ForwardAddress(), QStringLiteral("sip:2002@pbx.example.org"));
    QCOMPARE(in.ForwardWhen(), QStringLiteral("noanswer"));
    QCOMPARE(in.ForwardAfterSeconds(), 35);

    // Back at the defaults, the keys leave the file again.
    in.SetDoNotDisturb(0);
    in.SetForwardAddress(QString());
    in.SetForwardWhen(QStringLiteral("always"));
    in.SetForwardAfterSeconds(20);
    in.Store(file);
    QVERIFY(!stored().contains(QLatin1String("DoNotDisturb")));
    QVERIFY(!stored().contains(QLatin1String("Forward")));
}

void TestEngineConfig::holdMusicFileOnlyWhenSet_data()
{
    QTest::addColumn<QString>("value");
    QTest::addRow("empty: silence") << "";
    QTest::addRow("the shipped music") << "/usr/share/vontel/espera.wav";
    QTest::addRow("spaces, accents and an equals sign") << "/home/operadora/Músicas/espera de verão=2.wav";
}

// HoldMusicFile is written only when set, so a file of a phone that never set it stays as it was.
void TestEngineConfig::holdMusicFileOnlyWhenSet()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    EngineConfig out;
    QCOMPARE(out.HoldMusicFile(), QString());
    out.SetHoldMusicFile(value);
    out.Store(file);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll()).contains(QLatin1String("HoldMusicFile")), !value.isEmpty());

    EngineConfig in;
    in.Load(file);
    QCOMPARE(in.HoldMusicFile(), value);
    // Emptied again, the key leaves the file.
    in.SetHoldMusicFile(QString());
    in.Store(file);
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!QString::fromUtf8(f.readAll()).contains(QLatin1String("HoldMusicFile")));
}

void TestEngineConfig::missingFileLoadsNothing()
{
    QTemporaryDir dir;
    EngineConfig config;
    QCOMPARE(config.Load(dir.filePath(QStringLiteral("absent.ini"))), 0);
    QCOMPARE(config.ListenPort(), 5060);
    config.Store(dir.filePath(QStringLiteral("absent.ini")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("absent.ini.bak"))));
    QVERIFY(config.Load(dir.filePath(QStringLiteral("absent.ini"))) > 0);
}

void TestEngineConfig::garbledFileIsKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("binary") << QByteArray("\x00\x01\xff\xfe garbage \x00", 16);
    QTest::addRow("invalid utf-8") << QByteArray("ListenPort=\xff\xfe\n");
    QTest::addRow("no known key") << QByteArray("[other]\nfoo=bar\nthis is not ini\n");
    QTest::addRow("wrong numbers") << QByteArray("ListenPort=abc\nRegExpire=\n");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("over the size limit") << QByteArray("ListenPort=5077\n").repeated(70000);
}

void TestEngineConfig::garbledFileIsKept()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    EngineConfig config;
    QCOMPARE(config.Load(file), 0);
    // The first-start rule stores a fresh file; the operator's old one survives as .bak.
    config.SetListenPort(5060);
    config.Store(file);
    QFile backup(file + QStringLiteral(".bak"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), content);
    // Never a silent reset: the operator is told, with the place of the old file.
    const QStringList notices = config.LoadNotices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(QStringLiteral("Configurações redefinidas")) &&
                 notices.first().contains(file + QStringLiteral(".bak")),
             qPrintable(notices.first()));
    EngineConfig again;
    QVERIFY(again.Load(file) > 0);
    QCOMPARE(again.ListenPort(), 5060);
}

// A file edited on a Windows workstation: one Windows-1252 byte ("ã") does not throw away the rest.
void TestEngineConfig::windows1252FileKeepsEverySetting()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[VONTEL]\r\nListenPort=5077\r\nCallerId=Jo\xe3o \x80\r\nRegUser=op7\r\nRegPass=segredo\r\n");
    }
    EngineConfig config;
    QCOMPARE(config.Load(file), 4);
    QCOMPARE(config.CallerId(), QStringLiteral("João €"));
    QCOMPARE(config.RegUser(), QStringLiteral("op7"));
    QCOMPARE(config.RegPass(), QStringLiteral("segredo"));
    QCOMPARE(config.ListenPort(), 5077);
    QVERIFY(config.LoadNotices().isEmpty());
    config.Store(file);
    QVERIFY(!QFile::exists(file + QStringLiteral(".bak")));
}

// Over-long texts are left out and reported; every other setting is kept.
void TestEngineConfig::overLongValuesAreIgnoredAndReported_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("kept");
    QTest::addRow("user name of 100 000") << QStringLiteral("RegUser") << 100000 << false;
    QTest::addRow("user name at the limit") << QStringLiteral("RegUser") << int(IConfig::MaxTextLength) << true;
    QTest::addRow("domain one over") << QStringLiteral("RegDomain") << int(IConfig::MaxTextLength) + 1 << false;
    QTest::addRow("caller id of 5 000") << QStringLiteral("CallerId") << 5000 << false;
    QTest::addRow("codec order of 1 000") << QStringLiteral("CodecOrder") << 1000 << true;
}

void TestEngineConfig::overLongValuesAreIgnoredAndReported()
{
    QFETCH(QString, key);
    QFETCH(int, length);
    QFETCH(bool, kept);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    const QString value(length, QLatin1Char('x'));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[VONTEL]\nListenPort=5077\n%1=%2\nStunServer=stun.example\n").arg(key, value).toUtf8());
    }
    EngineConfig config;
    QCOMPARE(config.Load(file), kept ? 3 : 2);
    QCOMPARE(config.ListenPort(), 5077);
    QCOMPARE(config.StunServer(), QStringLiteral("stun.example"));
    const QString stored = key == QLatin1String("RegUser")     ? config.RegUser()
                           : key == QLatin1String("RegDomain") ? config.RegDomain()
                           : key == QLatin1String("CallerId")  ? config.CallerId()
                                                               : config.CodecOrder();
    QCOMPARE(stored, kept ? value : QString());
    QCOMPARE(config.LoadNotices().size(), kept ? 0 : 1);
    if (!kept)
        QVERIFY2(config.LoadNotices().first().contains(key), qPrintable(config.LoadNotices().first()));
}

void TestEngineConfig::unreadableFileIsKept()
{
    if (geteuid() == 0)
        QSKIP("root reads every file");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ListenPort=5077\n");
    }
    QFile::setPermissions(file, QFileDevice::WriteOwner);
    EngineConfig config;
    QCOMPARE(config.Load(file), 0);
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    config.Store(file);
    QFile backup(file + QStringLiteral(".bak"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), QByteArray("ListenPort=5077\n"));
}

void TestEngineConfig::folderInPlaceOfFileIsKept()
{
    // Something that exists but cannot be read as a file, even by root.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    QVERIFY(QDir().mkpath(file + QStringLiteral("/inside")));
    EngineConfig config;
    QCOMPARE(config.Load(file), 0);
    config.Store(file);
    QVERIFY(QFileInfo(file + QStringLiteral(".bak/inside")).isDir());
    QVERIFY(QFileInfo(file).isFile());
}

void TestEngineConfig::storeIsAtomicAndPrivate()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    EngineConfig config;
    config.SetRegPass(QStringLiteral("segredo"));
    config.Store(file);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(file) & QFileDevice::ReadOwner);
    // A store writes a new file and renames it over the old one: a reader holding the old file keeps it whole.
    QFile old(file);
    QVERIFY(old.open(QIODevice::ReadOnly));
    config.SetRegPass(QStringLiteral("outro"));
    config.Store(file);
    QVERIFY(old.readAll().contains("RegPass=segredo"));
    EngineConfig in;
    QVERIFY(in.Load(file) > 0);
    QCOMPARE(in.RegPass(), QStringLiteral("outro"));
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("vontel.ini")});
}

void TestEngineConfig::storeFailureIsAnError()
{
    QTemporaryDir dir;
    EngineConfig config;
    QVERIFY_THROWS_EXCEPTION(VontelError, config.Store(dir.filePath(QStringLiteral("missing/folder/vontel.ini"))));
}

void TestEngineConfig::codecOrder()
{
    EngineConfig config;
    config.SetAvailableCodecs({QStringLiteral("opus/48000"), QStringLiteral("PCMU/8000"), QStringLiteral("PCMA/8000")});
    QCOMPARE(config.CodecCount(), 3);
    QCOMPARE(config.CodecSelected(0), 1);
    config.SetCodecOrder(QStringLiteral("PCMA/8000|PCMU/8000|"), 0);
    QCOMPARE(config.CodecName(0), QStringLiteral("PCMA/8000"));
    QCOMPARE(config.CodecName(1), QStringLiteral("PCMU/8000"));
    QCOMPARE(config.CodecName(2), QStringLiteral("opus/48000"));
    QCOMPARE(config.CodecSelected(0), 1);
    QCOMPARE(config.CodecSelected(2), 0);
    QCOMPARE(config.CodecName(3), QString());
    QCOMPARE(config.CodecSelected(-1), 0);
}

void TestEngineConfig::normalize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("expected");
    QTest::addRow("bare user") << "100" << "pbx.local" << "sip:100@pbx.local";
    QTest::addRow("bare user, blanks") << "  100 " << "pbx.local" << "sip:100@pbx.local";
    QTest::addRow("bare user, no domain") << "100" << "" << "";
    QTest::addRow("sip uri") << "sip:bob@127.0.0.1:5070" << "pbx.local" << "sip:bob@127.0.0.1:5070";
    QTest::addRow("sips uri") << "SIPS:bob@example.org" << "" << "SIPS:bob@example.org";
    QTest::addRow("user at host") << "bob@10.0.0.2" << "" << "sip:bob@10.0.0.2";
    QTest::addRow("ip and port") << "127.0.0.1:5070" << "pbx.local" << "sip:127.0.0.1:5070";
    QTest::addRow("host:port") << "pbx.local:5070" << "" << "sip:pbx.local:5070";
    QTest::addRow("other scheme") << "tel:+551199" << "pbx.local" << "";
    QTest::addRow("empty") << "" << "pbx.local" << "";
    QTest::addRow("blank inside") << "sip:a b@x" << "" << "";
    QTest::addRow("angle brackets") << "<sip:a@x>" << "" << "";
    QTest::addRow("line break") << "sip:a@x\r\nVia: y" << "" << "";
    QTest::addRow("scheme only") << "sip:" << "" << "";
    QTest::addRow("at only") << "@" << "" << "";
}

void TestEngineConfig::normalize()
{
    QFETCH(QString, input);
    QFETCH(QString, domain);
    QFETCH(QString, expected);
    QString error;
    QCOMPARE(SipAddress::normalize(input, domain, &error), expected);
    QCOMPARE(error.isEmpty(), !expected.isEmpty());
}

void TestEngineConfig::latin1Only()
{
    QCOMPARE(SipAddress::toLatin1Only(QStringLiteral("Olá ☎ 😀 ÿ")), QStringLiteral("Olá ? ? ÿ"));
}

QTEST_GUILESS_MAIN(TestEngineConfig)
#include "tst_engine_config.moc"
