/*
 * Checks the engine's settings file by a round trip: a test sets values or writes raw bytes, lets
 * EngineConfig store or load them, then compares the values, the notices and often the exact bytes
 * of the file. Loading into a fresh object shows that a value came from the file and not from
 * memory. The operator's file lives in a temporary folder of the test that uses it, while the
 * machine-wide file lives in one folder shared by the class, which XDG_CONFIG_DIRS names and
 * cleanup empties. Tests that need the machine-wide file skip when it cannot be written as root.
 * The last tests need no file and cover codec order and SIP addresses.
 */
#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/SipAddress.h"

#include "core/VontelError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Returns a marker text when the file cannot be opened, so a comparison with expected bytes fails
// with a value that tells why. An empty array would look the same as an existing file with nothing
// in it.
QByteArray readAll(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// QVERIFY leaves a function with a plain return, so this helper has to be void, and a failure ends
// the helper but not the test that called it. The content is flushed when f goes out of scope, so
// it is on disk once the helper returns.
void writeFile(const QString& fileName, const QByteArray& content)
{
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}
} // namespace

// The engine's INI file and the address rules, without a SIP stack.
class TestEngineConfig : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase runs once before the tests, cleanup runs
    // after each test function and after each of its data rows, and a slot ending in _data fills
    // the table for the test whose name it extends.
    void initTestCase();
    void cleanup();
    void roundTrip();
    void awayAndForwardingOnlyWhenSet();
    void qualityLimitsOnlyWhenChanged_data();
    void qualityLimitsOnlyWhenChanged();
    void storeWritesOnlyDifferences();
    void fullFileOfEarlierVersionLoadsTheSame();
    void holdMusicFileOnlyWhenSet_data();
    void holdMusicFileOnlyWhenSet();
    void ringDeviceOnlyWhenSet_data();
    void ringDeviceOnlyWhenSet();
    void ringDeviceFromEveryLayer_data();
    void ringDeviceFromEveryLayer();
    void recordingChannelsOnlyWhenStereo();
    void missingFileLoadsNothing();
    void machineDefaultsReachTheConfiguration();
    void firstMachineFolderWins();
    void untrustedMachineFileIsIgnored_data();
    void untrustedMachineFileIsIgnored();
    void passwordsRefusedInMachineFile();
    void lockWinsOverTheOperator();
    void locksThatCannotBeTaken();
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

private:
    // Writes the machine-wide file under the test's own XDG folder; false (skipped) when not root.
    bool writeMachineFile(const QByteArray& content);
    // The path below an XDG folder where EngineConfig looks for the machine-wide settings. The
    // checks on notices compare with this same path, so it must match what the engine builds from
    // XDG_CONFIG_DIRS.
    QString machineFile() const { return m_xdg.filePath(QStringLiteral("vontel/vontel.ini")); }

    // One folder for the whole run, deleted with the test object. What a test puts into it would
    // be seen by the next one, which is why cleanup removes its vontel subfolder.
    QTemporaryDir m_xdg;
};

void TestEngineConfig::initTestCase()
{
    // The machine's own /etc/xdg stays out of these tests.
    QVERIFY(m_xdg.isValid());
    // Set before the first Load, since the variable decides which machine file gets merged in.
    // With an empty folder here, a test that writes no machine file sees the built-in defaults
    // alone.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_xdg.path()));
}

void TestEngineConfig::cleanup()
{
    // Without this, a machine file from one test or data row would supply defaults and locks to
    // the next, and exact comparisons of stored bytes would fail there.
    QDir(m_xdg.filePath(QStringLiteral("vontel"))).removeRecursively();
    // Needed after firstMachineFolderWins, which puts a longer list into the variable. That list
    // names temporary folders which are gone once the test ends.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_xdg.path()));
}

bool TestEngineConfig::writeMachineFile(const QByteArray& content)
{
    // EngineConfig refuses a machine file that root does not own, so one written by an ordinary
    // user would make the tests fail. Returning false here lets them skip instead.
    if (geteuid() != 0)
        return false;
    // mkpath also succeeds when the folder exists, so a test may call this twice to play an
    // administrator's later change. Opening with WriteOnly then empties the earlier content, so
    // nothing of it is merged with the new.
    if (!QDir().mkpath(m_xdg.filePath(QStringLiteral("vontel"))))
        return false;
    QFile f(machineFile());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(content);
    // Closed first so that the content is written out before the modes are set. The modes are
    // given explicitly because the process umask would otherwise decide them, and a file or folder
    // that others can write to is refused by Load.
    f.close();
    // As the package's administrator leaves it: root's, readable by all, writable by root alone.
    return QFile::setPermissions(machineFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadGroup | QFileDevice::ReadOther) &&
           QFile::setPermissions(m_xdg.filePath(QStringLiteral("vontel")),
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
}

// Sets 23 settings, each to a value other than its default, because Store leaves defaults out.
// That is why Load must report exactly 23 keys below; a new setting added here raises that number
// by one.
void TestEngineConfig::roundTrip()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    EngineConfig out;
    // Holds what a line-based format could trip over: an equals sign, a backslash, a line feed, a
    // carriage return, a tab, a section-like bracket and a comment sign. The telephone lies
    // outside Latin-1 and the emoji takes two QString units, so the encoding is covered too.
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
    // Echo cancellation is on by default, the two settings after it are off. Each is therefore set
    // to the opposite, or its line would be missing from the file and from the count.
    out.SetEchoCancelationEnabled(0);
    out.SetNoiseReductionEnabled(1);
    out.SetAutoGainControlEnabled(1);
    out.SetCodecOrder(QStringLiteral("PCMA/8000|opus/48000|"), 0);
    out.SetActivePlaybackDevice(QStringLiteral("Alto-falantes"));
    out.SetActiveRecordDevice(QStringLiteral("Microfone"));
    out.SetActiveNetworkInterface(QStringLiteral("127.0.0.1"));
    out.SetActiveVideoDevice(QStringLiteral("Câmera"));
    out.Store(file);

    const QString text = QString::fromUtf8(readAll(file));
    // The line feeds on both sides tie the match to a whole line, so ListenPort=50990 or a longer
    // key ending in ListenPort would not pass.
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
    // OperatorLogin follows RegUser here: the file also holds auth2001 as RegAuthId and puser as
    // ProxyUser, and neither is returned.
    QCOMPARE(in.OperatorLogin(), QStringLiteral("2001"));
}

// The keys of being away and forwarding are written only when they differ from their defaults, so a file of a
// phone that never used them stays as it was.
void TestEngineConfig::awayAndForwardingOnlyWhenSet()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    // Reads the file anew at each call, so every use sees the result of the Store just before it.
    auto stored = [&file] { return QString::fromUtf8(readAll(file)); };
    EngineConfig out;
    // These four defaults are part of the file format: a file without the key means exactly this
    // value, so changing a default changes the meaning of every file that leaves it out.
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
    // The three forwarding keys share the prefix Forward, so one search covers ForwardAddress,
    // ForwardWhen and ForwardAfterSeconds.
    QVERIFY(!stored().contains(QLatin1String("Forward")));
}

void TestEngineConfig::qualityLimitsOnlyWhenChanged_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("byDefault");
    QTest::addColumn<int>("changed");
    QTest::addRow("lost packets") << "QualityLossPercent" << 5 << 8;
    // Zero is the changed value here on purpose: it must be stored and read back as a real limit,
    // not be taken for a setting that was never made.
    QTest::addRow("jitter") << "QualityJitterMs" << 60 << 0;
    QTest::addRow("round trip") << "QualityRoundTripMs" << 400 << 250;
}

// The limits of a poor call: at their defaults they stay out of the file; a changed one is kept and read back.
void TestEngineConfig::qualityLimitsOnlyWhenChanged()
{
    QFETCH(QString, key);
    QFETCH(int, byDefault);
    QFETCH(int, changed);
    using Get = int (EngineConfig::*)() const;
    using Set = void (EngineConfig::*)(int);
    // Pointers to member functions let one test body serve the three settings. A new data row
    // needs its entry here as well, because value() returns a pair of null pointers for an unknown
    // key and the calls below would go through them.
    const QHash<QString, QPair<Get, Set>> access = {
        {"QualityLossPercent", {&EngineConfig::QualityLossPercent, &EngineConfig::SetQualityLossPercent}},
        {"QualityJitterMs", {&EngineConfig::QualityJitterMs, &EngineConfig::SetQualityJitterMs}},
        {"QualityRoundTripMs", {&EngineConfig::QualityRoundTripMs, &EngineConfig::SetQualityRoundTripMs}},
    };
    const auto [get, set] = access.value(key);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    auto stored = [&file] { return QString::fromUtf8(readAll(file)); };
    EngineConfig out;
    QCOMPARE((out.*get)(), byDefault);
    out.Store(file);
    QVERIFY(!stored().contains(QStringLiteral("Quality")));
    (out.*set)(changed);
    out.Store(file);
    // Compares the whole file, so no other key can slip in. For the jitter row it is the section
    // line followed by QualityJitterMs=0.
    QCOMPARE(stored(), QStringLiteral("[VONTEL]\n%1=%2\n").arg(key).arg(changed));
    EngineConfig in;
    in.Load(file);
    QCOMPARE((in.*get)(), changed);
}

// The operator's file holds what differs from the defaults, nothing else; a setting put back to its default leaves.
void TestEngineConfig::storeWritesOnlyDifferences()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    EngineConfig out;
    out.Store(file);
    // With nothing to store, the section line is still written. It marks the file as the engine's
    // own, which is what lets the next Load return more than zero although no key follows.
    QCOMPARE(readAll(file), QByteArray("[VONTEL]\n"));
    EngineConfig fresh;
    // Loads as a file of ours: no reset, no backup, not "nothing loaded".
    QVERIFY(fresh.Load(file) > 0);
    QVERIFY(fresh.LoadNotices().isEmpty());

    out.SetRegDomain(QStringLiteral("pbx.example.org"));
    out.SetEchoCancelationEnabled(0);
    // 5060 and 3600 are the defaults, so setting them leaves no trace: of the four values set
    // here, two reach the file.
    out.SetListenPort(5060);
    out.SetRegExpire(3600);
    out.Store(file);
    QCOMPARE(readAll(file), QByteArray("[VONTEL]\nRegDomain=pbx.example.org\nEchoCancelationEnabled=0\n"));

    // Reloading gives the defaults back for what the file no longer holds, whatever was in memory.
    EngineConfig in;
    in.SetStunServer(QStringLiteral("stun.old"));
    in.SetEchoCancelationEnabled(1);
    QVERIFY(in.Load(file) > 0);
    QCOMPARE(in.RegDomain(), QStringLiteral("pbx.example.org"));
    QCOMPARE(in.EchoCancelationEnabled(), 0);
    QCOMPARE(in.StunServer(), QString());
    in.SetEchoCancelationEnabled(1);
    in.Store(file);
    QCOMPARE(readAll(file), QByteArray("[VONTEL]\nRegDomain=pbx.example.org\n"));
    // A backup is made only when Store replaces a file that the last Load could not use. This one
    // was loaded, so Store writes over it without leaving a copy.
    QVERIFY(!QFile::exists(file + QStringLiteral(".bak")));
}

// A file written by an earlier version holds every key, most at their defaults: it loads the same values, and the
// next store keeps them while dropping the lines that only repeated a default.
void TestEngineConfig::fullFileOfEarlierVersionLoadsTheSame()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    // 24 keys, one per line, many of them empty or at their default. The accented name is spelled
    // as UTF-8 bytes; a hex escape in a C++ literal takes in every hex digit after it, so the text
    // following such an escape must not begin with one.
    const QByteArray old = "[VONTEL]\nListenPort=5062\nRemoteVideoWindow=0\nLocalVideoWindow=0\nAutoAnswerEnabled=0\n"
                           "StunServer=\nUserAgent=\nCallerId=Recep\xc3\xa7\xc3\xa3o\nRegDomain=pbx.example.org\n"
                           "RegUser=2001\nRegPass=segredo\nRegAuthId=\nRegExpire=3600\nProxyDomain=\nProxyUser=\n"
                           "ProxyPass=\nEchoCancelationEnabled=1\nNoiseReductionEnabled=1\nAutoGainControlEnabled=0\n"
                           "CodecOrder=PCMA/8000|\nActivePlaybackDevice=\nActiveRecordDevice=\n"
                           "ActiveNetworkInterface=\nActiveVideoDevice=\nSipTransport=TCP\n";
    writeFile(file, old);
    // Run on both objects: the first got its values from the full file, the second from the
    // shortened one, so the lines dropped in between must have been filled in by the defaults.
    auto check = [](const EngineConfig& c) {
        QCOMPARE(c.ListenPort(), 5062);
        QCOMPARE(c.CallerId(), QStringLiteral("Recepção"));
        QCOMPARE(c.RegDomain(), QStringLiteral("pbx.example.org"));
        QCOMPARE(c.RegUser(), QStringLiteral("2001"));
        QCOMPARE(c.RegPass(), QStringLiteral("segredo"));
        QCOMPARE(c.RegExpire(), 3600);
        QCOMPARE(c.EchoCancelationEnabled(), 1);
        QCOMPARE(c.NoiseReductionEnabled(), 1);
        QCOMPARE(c.AutoGainControlEnabled(), 0);
        QCOMPARE(c.CodecOrder(), QStringLiteral("PCMA/8000|"));
        QCOMPARE(c.StunServer(), QString());
        QCOMPARE(c.Security().sipTransport, QStringLiteral("TCP"));
    };
    EngineConfig first;
    // Load counts the keys it accepted, including empty texts and values equal to a default, so
    // all 24 lines count. Store then keeps the eight that differ from a default.
    QCOMPARE(first.Load(file), 24);
    QVERIFY(first.LoadNotices().isEmpty());
    check(first);
    first.Store(file);
    QCOMPARE(readAll(file), QByteArray("[VONTEL]\nListenPort=5062\nCallerId=Recep\xc3\xa7\xc3\xa3o\n"
                                       "RegDomain=pbx.example.org\nRegUser=2001\nRegPass=segredo\n"
                                       "NoiseReductionEnabled=1\nCodecOrder=PCMA/8000|\nSipTransport=TCP\n"));
    EngineConfig second;
    QVERIFY(second.Load(file) > 0);
    check(second);
}

void TestEngineConfig::holdMusicFileOnlyWhenSet_data()
{
    QTest::addColumn<QString>("value");
    QTest::addRow("empty: silence") << "";
    QTest::addRow("the shipped music") << "/usr/share/vontel/espera.wav";
    // Only the first equals sign separates key from value: the second one, the spaces and the
    // accents belong to the path and must come back unchanged.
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
    // The file has to be closed before it can be opened again, and it must be opened anew: Store
    // renames a new file into place, so the old handle would go on reading the earlier content.
    f.close();
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!QString::fromUtf8(f.readAll()).contains(QLatin1String("HoldMusicFile")));
}

void TestEngineConfig::ringDeviceOnlyWhenSet_data()
{
    QTest::addColumn<QString>("value");
    QTest::addRow("empty: the calls' output") << "";
    QTest::addRow("a desktop's name") << "Speakers";
    QTest::addRow("accents, parentheses and an equals sign") << "Alto-falantes (Áudio analógico) = USB";
}

// RingDevice is written only when set; it travels beside the calls' own output and never takes its place.
void TestEngineConfig::ringDeviceOnlyWhenSet()
{
    QFETCH(QString, value);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    EngineConfig out;
    QCOMPARE(out.RingDevice(), QString());
    // A second device setting beside the tested one. If the two keys were mixed up, or an empty
    // ring device fell back to this name, the comparisons below would show it.
    out.SetActivePlaybackDevice(QStringLiteral("Headset"));
    out.SetRingDevice(value);
    out.Store(file);
    // The whole file as it should be: one setting for the empty row, two for the others, with
    // RingDevice after ActivePlaybackDevice.
    QByteArray expected = "[VONTEL]\nActivePlaybackDevice=Headset\n";
    if (!value.isEmpty())
        expected += "RingDevice=" + value.toUtf8() + '\n';
    QCOMPARE(readAll(file), expected);

    EngineConfig in;
    QVERIFY(in.Load(file) > 0);
    QVERIFY(in.LoadNotices().isEmpty());
    QCOMPARE(in.RingDevice(), value);
    QCOMPARE(in.ActivePlaybackDevice(), QStringLiteral("Headset"));
    // Emptied again, the key leaves the file.
    in.SetRingDevice(QString());
    in.Store(file);
    QCOMPARE(readAll(file), QByteArray("[VONTEL]\nActivePlaybackDevice=Headset\n"));
}

void TestEngineConfig::ringDeviceFromEveryLayer_data()
{
    QTest::addColumn<QString>("layer");
    QTest::addRow("machine file") << "machine";
    QTest::addRow("machine file, locked") << "locked";
    QTest::addRow("provisioned") << "provisioned";
}

// The administrator sets the ring's device for every desk as he sets the calls' own: in the machine file (locked or
// not) or from the provisioning server. The operator's file then holds no copy of it.
void TestEngineConfig::ringDeviceFromEveryLayer()
{
    QFETCH(QString, layer);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    const QByteArray keys = "RingDevice=Speakers\nActivePlaybackDevice=Headset\n";
    if (layer == QLatin1String("provisioned")) {
        EngineConfig check;
        QByteArray usable;
        QStringList notices;
        // An empty result means that the text was accepted. The part that may be used comes back
        // in usable, and that is what gets saved, as a program taking settings from a server would
        // do.
        QCOMPARE(check.CheckProvisioned("[VONTEL]\n" + keys, &usable, &notices), QString());
        QVERIFY2(notices.isEmpty(), qPrintable(notices.join(QLatin1Char('\n'))));
        // The provisioned file is put beside the operator's own under a fixed name. Load receives
        // only the operator's path and finds the other one from there.
        writeFile(dir.filePath(QLatin1String(EngineConfig::ProvisionedFileName)), usable);
    } else {
        const QByteArray lock = layer == QLatin1String("locked") ? "Locked=RingDevice\n" : "";
        // In a test with data rows QSKIP ends only the current row, so the provisioned row still
        // runs for an ordinary user.
        if (!writeMachineFile("[VONTEL]\n" + keys + lock))
            QSKIP("the machine file counts only when root owns it; CI runs as root");
    }
    writeFile(file, "[VONTEL]\nRegUser=2001\n");
    EngineConfig config;
    QVERIFY(config.Load(file) > 0);
    QVERIFY2(config.LoadNotices().isEmpty(), qPrintable(config.LoadNotices().join(QLatin1Char('\n'))));
    QCOMPARE(config.RingDevice(), QStringLiteral("Speakers"));
    QCOMPARE(config.ActivePlaybackDevice(), QStringLiteral("Headset"));
    config.Store(file);
    QCOMPARE(readAll(file), QByteArray("[VONTEL]\nRegUser=2001\n"));
    // A value from a higher layer is not locked by itself. The Locked line makes the difference,
    // so the plain machine row and the provisioned row must both answer false.
    QCOMPARE(config.IsLocked(QStringLiteral("RingDevice")), layer == QLatin1String("locked"));
}

// RecordingChannels is 1 (mono, as recordings always were) unless set; only 2 is written.
void TestEngineConfig::recordingChannelsOnlyWhenStereo()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    EngineConfig out;
    QCOMPARE(out.RecordingChannels(), 1);
    out.Store(file);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(!QString::fromUtf8(f.readAll()).contains(QLatin1String("RecordingChannels")));
    // Closed so that the next open finds the file the second Store renames into place.
    f.close();
    out.SetRecordingChannels(2);
    out.Store(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(f.readAll()).contains(QLatin1String("RecordingChannels=2")));
    EngineConfig in;
    in.Load(file);
    QCOMPARE(in.RecordingChannels(), 2);
}

void TestEngineConfig::missingFileLoadsNothing()
{
    QTemporaryDir dir;
    EngineConfig config;
    // Zero tells the caller that nothing was loaded, and the object stays at its defaults. An
    // absent file is no damaged one, so the Store that follows has nothing to keep and makes no
    // .bak.
    QCOMPARE(config.Load(dir.filePath(QStringLiteral("absent.ini"))), 0);
    QCOMPARE(config.ListenPort(), 5060);
    config.Store(dir.filePath(QStringLiteral("absent.ini")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("absent.ini.bak"))));
    QVERIFY(config.Load(dir.filePath(QStringLiteral("absent.ini"))) > 0);
}

// Every key the operator's file leaves out takes the machine's value; the operator's own values win, and a store
// keeps only what differs from the machine's.
void TestEngineConfig::machineDefaultsReachTheConfiguration()
{
    if (!writeMachineFile("[VONTEL]\nRegDomain=pbx.example.org\nListenPort=5070\nCallerId=Central\n"
                          "EchoCancelationEnabled=0\nSipTransport=TCP\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));

    // No operator's file yet: the machine's values, and no first-start store over them.
    EngineConfig first;
    // More than zero although the operator has no file: the machine's values count as loaded.
    // Without a machine file the same call returns 0, as missingFileLoadsNothing shows.
    QVERIFY(first.Load(file) > 0);
    QVERIFY2(first.LoadNotices().isEmpty(), qPrintable(first.LoadNotices().join(QLatin1Char('\n'))));
    QCOMPARE(first.RegDomain(), QStringLiteral("pbx.example.org"));
    QCOMPARE(first.ListenPort(), 5070);
    QCOMPARE(first.EchoCancelationEnabled(), 0);
    QCOMPARE(first.Security().sipTransport, QStringLiteral("TCP"));

    // Covers three cases: CallerId and ListenPort override the machine's values, RegUser adds a
    // key the machine does not set, and RegDomain is left to the machine.
    writeFile(file, "[VONTEL]\nCallerId=Ana\nListenPort=5080\nRegUser=2001\n");
    EngineConfig config;
    QVERIFY(config.Load(file) > 0);
    QCOMPARE(config.CallerId(), QStringLiteral("Ana"));
    QCOMPARE(config.ListenPort(), 5080);
    QCOMPARE(config.RegUser(), QStringLiteral("2001"));
    QCOMPARE(config.RegDomain(), QStringLiteral("pbx.example.org"));
    QCOMPARE(config.EchoCancelationEnabled(), 0);

    // Back at the machine's value, the operator's line leaves; a default the machine changed is a difference.
    config.SetListenPort(5070);
    config.SetEchoCancelationEnabled(1);
    config.Store(file);
    // Store compares with the machine's value where there is one, not with the built-in default.
    // ListenPort 5070 equals the machine's and goes; EchoCancelationEnabled=1 is the built-in
    // default but differs from the machine's 0, so it has to be written.
    QCOMPARE(readAll(file), QByteArray("[VONTEL]\nCallerId=Ana\nRegUser=2001\nEchoCancelationEnabled=1\n"));
    EngineConfig again;
    QVERIFY(again.Load(file) > 0);
    QCOMPARE(again.ListenPort(), 5070);
    QCOMPARE(again.EchoCancelationEnabled(), 1);

    // The administrator's later change reaches the operator who never changed that setting.
    QVERIFY(writeMachineFile("[VONTEL]\nRegDomain=pbx2.example.org\nListenPort=5090\n"));
    // The same object is loaded again, so what the old machine file gave must be forgotten:
    // SipTransport is in neither file now and returns to UDP, while ListenPort follows the new
    // 5090.
    QVERIFY(again.Load(file) > 0);
    QCOMPARE(again.RegDomain(), QStringLiteral("pbx2.example.org"));
    QCOMPARE(again.ListenPort(), 5090);
    QCOMPARE(again.CallerId(), QStringLiteral("Ana"));
    QCOMPARE(again.Security().sipTransport, QStringLiteral("UDP"));
}

// The first XDG folder holding vontel/vontel.ini is the one taken, the later ones are not merged in.
void TestEngineConfig::firstMachineFolderWins()
{
    if (!writeMachineFile("[VONTEL]\nRegDomain=first.example.org\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    QTemporaryDir empty, later;
    QVERIFY(QDir().mkpath(later.filePath(QStringLiteral("vontel"))));
    // Has a key that the first file lacks. If the folders were merged, StunServer would come out
    // as "later" even with RegDomain right.
    writeFile(later.filePath(QStringLiteral("vontel/vontel.ini")), "[VONTEL]\nRegDomain=later\nStunServer=later\n");
    // The list holds a relative path, a folder without the file, an empty entry, the wanted folder
    // and the later one, in this order. The first three must be passed over without ending the
    // search.
    qputenv(
        "XDG_CONFIG_DIRS",
        QFile::encodeName(QStringLiteral("relative/folder:%1::%2:%3").arg(empty.path(), m_xdg.path(), later.path())));
    QTemporaryDir dir;
    EngineConfig config;
    QVERIFY(config.Load(dir.filePath(QStringLiteral("vontel.ini"))) > 0);
    QCOMPARE(config.RegDomain(), QStringLiteral("first.example.org"));
    QCOMPARE(config.StunServer(), QString());
}

void TestEngineConfig::untrustedMachineFileIsIgnored_data()
{
    // Each row changes one thing: the first three keep root as owner and open the mode to others,
    // the last two keep a proper mode and change the owner. The expected text says alterado for
    // the file and alterada for the folder, since Portuguese adjectives follow the noun's gender.
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("owner");
    QTest::addColumn<QString>("why");
    QTest::addRow("file writable by the group") << "file" << 0664 << 0u << "pode ser alterado por outros usuários";
    QTest::addRow("file writable by others") << "file" << 0646 << 0u << "pode ser alterado por outros usuários";
    QTest::addRow("folder writable by others") << "folder" << 0777 << 0u << "pode ser alterada por outros usuários";
    QTest::addRow("file of another user") << "file" << 0644 << 65534u << "não pertence ao root";
    QTest::addRow("folder of another user") << "folder" << 0755 << 65534u << "não pertence ao root";
}

void TestEngineConfig::untrustedMachineFileIsIgnored()
{
    QFETCH(QString, target);
    QFETCH(int, mode);
    QFETCH(uint, owner);
    QFETCH(QString, why);
    // Begins with a file that would be accepted, so the refusal can only come from the mode or
    // owner changed below.
    if (!writeMachineFile("[VONTEL]\nRegDomain=evil.example.org\nListenPort=5099\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    const QString path = target == QLatin1String("file") ? machineFile() : m_xdg.filePath(QStringLiteral("vontel"));
    const QByteArray native = QFile::encodeName(path);
    QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);
    // A group of -1 leaves the group as it is, so only the owner changes. For the rows with owner
    // 0 the call changes nothing.
    QCOMPARE(::chown(native.constData(), owner, gid_t(-1)), 0);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    writeFile(file, "[VONTEL]\nRegUser=2001\n");
    EngineConfig config;
    QVERIFY(config.Load(file) > 0);
    // The file is dropped as a whole: both of its keys are back at their defaults, while the
    // operator's own file is still loaded.
    QCOMPARE(config.RegDomain(), QString());
    QCOMPARE(config.ListenPort(), 5060);
    QCOMPARE(config.RegUser(), QStringLiteral("2001"));
    const QStringList notices = config.LoadNotices();
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices.first().startsWith(QStringLiteral("Configuração da máquina ignorada: ")) &&
                 notices.first().contains(path) && notices.first().contains(why),
             qPrintable(notices.first()));
}

// Every local user can read the machine file: a password there is refused, named but never shown.
void TestEngineConfig::passwordsRefusedInMachineFile()
{
    if (!writeMachineFile("[VONTEL]\nRegPass=segredo-da-maquina\nRegDomain=pbx.example.org\nProxyPass=outro-segredo\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    writeFile(file, "[VONTEL]\nProxyPass=do-operador\n");
    EngineConfig config;
    QVERIFY(config.Load(file) > 0);
    QCOMPARE(config.RegDomain(), QStringLiteral("pbx.example.org"));
    QCOMPARE(config.RegPass(), QString());
    QCOMPARE(config.ProxyPass(), QStringLiteral("do-operador"));
    const QStringList notices = config.LoadNotices();
    // One notice for each refused key, ProxyPass included although the operator has a value for
    // it. The refusal covers these keys only: RegDomain from the same file was taken.
    QCOMPARE(notices.size(), 2);
    QVERIFY2(notices.at(0).contains(QLatin1String("RegPass")) && notices.at(0).contains(machineFile()),
             qPrintable(notices.at(0)));
    QVERIFY2(notices.at(1).contains(QLatin1String("ProxyPass")), qPrintable(notices.at(1)));
    // Both machine passwords contain this word, so one search finds either of them in a notice.
    for (const QString& notice : notices)
        QVERIFY2(!notice.contains(QLatin1String("segredo")), qPrintable(notice));
    // The operator's own password stays in the operator's file.
    config.Store(file);
    QVERIFY(readAll(file).contains("ProxyPass=do-operador\n"));
    QVERIFY(!readAll(file).contains("RegPass"));
}

// A locked key keeps the machine's value whatever the operator's file says, is said once when the operator's value
// is dropped, and never reaches the operator's file again.
void TestEngineConfig::lockWinsOverTheOperator()
{
    // The list of locked keys is separated by commas, and a blank after a comma does not become
    // part of the name. CodecOrder and MediaEncryption are locked without a value in this file.
    if (!writeMachineFile("[VONTEL]\nRegDomain=pbx.example.org\nListenPort=5070\n"
                          "Locked=RegDomain, ListenPort,CodecOrder,MediaEncryption\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    // RegDomain stands here twice with two different values, yet only one notice may follow, since
    // notices are given per key and not per line.
    writeFile(file, "[VONTEL]\nRegDomain=other.example.org\nRegDomain=third.example.org\nListenPort=5070\n"
                    "CallerId=Ana\nMediaEncryption=SRTP\n");
    EngineConfig config;
    QVERIFY(config.Load(file) > 0);
    QCOMPARE(config.RegDomain(), QStringLiteral("pbx.example.org"));
    QCOMPARE(config.ListenPort(), 5070);
    QCOMPARE(config.CallerId(), QStringLiteral("Ana"));
    // Locked without a machine value: locked at the default.
    QCOMPARE(config.Security().mediaEncryption, QStringLiteral("None"));
    QVERIFY(config.IsLocked(QStringLiteral("RegDomain")));
    QVERIFY(config.IsLocked(QStringLiteral("CodecOrder")));
    QVERIFY(!config.IsLocked(QStringLiteral("CallerId")));
    // One line for each key whose value was dropped; none for ListenPort, which the operator had at the same value.
    QCOMPARE(config.LoadNotices(),
             (QStringList{QStringLiteral("Configuração: RegDomain é definida pelo administrador; o valor do arquivo do "
                                         "operador foi ignorado"),
                          QStringLiteral("Configuração: MediaEncryption é definida pelo administrador; o valor do "
                                         "arquivo do operador foi ignorado")}));

    // Whatever is in memory at the time, a locked key is not stored.
    config.SetRegDomain(QStringLiteral("typed.example.org"));
    config.SetListenPort(5099);
    config.SetCodecOrder(QStringLiteral("PCMU/8000|"), 0);
    config.Store(file);
    QCOMPARE(readAll(file), QByteArray("[VONTEL]\nCallerId=Ana\n"));
    EngineConfig again;
    QVERIFY(again.Load(file) > 0);
    // The first Store left the locked keys out of the operator's file, so nothing is dropped this
    // time and the notices do not come back at every start.
    QVERIFY(again.LoadNotices().isEmpty());
    QCOMPARE(again.RegDomain(), QStringLiteral("pbx.example.org"));
    QCOMPARE(again.ListenPort(), 5070);
}

void TestEngineConfig::locksThatCannotBeTaken()
{
    // One name of each kind: a password, which cannot be locked, a name that is no setting, and a
    // usable one. The first two are reported and must not keep the third from being locked.
    if (!writeMachineFile("[VONTEL]\nLocked=RegPass,Nada,StunServer\nStunServer=stun.example.org\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    writeFile(file, "[VONTEL]\nRegPass=segredo\nLocked=RegUser\nRegUser=2001\n");
    EngineConfig config;
    QVERIFY(config.Load(file) > 0);
    // The operator keeps a password; an operator's file cannot lock anything.
    QCOMPARE(config.RegPass(), QStringLiteral("segredo"));
    QCOMPARE(config.RegUser(), QStringLiteral("2001"));
    QVERIFY(!config.IsLocked(QStringLiteral("RegPass")));
    QVERIFY(!config.IsLocked(QStringLiteral("RegUser")));
    QVERIFY(config.IsLocked(QStringLiteral("StunServer")));
    const QStringList notices = config.LoadNotices();
    // Both notices come from the machine file. The Locked line in the operator's file has no
    // effect and causes no notice.
    QCOMPARE(notices.size(), 2);
    QVERIFY2(notices.at(0).contains(QStringLiteral("RegPass não pode ser bloqueada")), qPrintable(notices.at(0)));
    QVERIFY2(notices.at(1).contains(QLatin1String("Locked cita Nada")), qPrintable(notices.at(1)));
    config.Store(file);
    // Keys are stored in the engine's own order, not in that of the loaded file: RegPass stood
    // before RegUser there. The operator's Locked line is not written back.
    QCOMPARE(readAll(file), QByteArray("[VONTEL]\nRegUser=2001\nRegPass=segredo\n"));
}

void TestEngineConfig::garbledFileIsKept_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("binary") << QByteArray("\x00\x01\xff\xfe garbage \x00", 16);
    // Bytes that are not UTF-8 are read as Windows-1252, which turns these two into ÿþ. That is no
    // port number, so the file still yields no setting.
    QTest::addRow("invalid utf-8") << QByteArray("ListenPort=\xff\xfe\n");
    QTest::addRow("no known key") << QByteArray("[other]\nfoo=bar\nthis is not ini\n");
    // A number must parse to count. An empty text value is accepted elsewhere, but an empty
    // RegExpire is not, so this file gives no usable key at all.
    QTest::addRow("wrong numbers") << QByteArray("ListenPort=abc\nRegExpire=\n");
    QTest::addRow("empty") << QByteArray();
    // Each line is 16 bytes, so 70000 of them make 1,120,000 bytes. Every line would be valid by
    // itself; only the size of the file can make Load return 0.
    QTest::addRow("over the size limit") << QByteArray("ListenPort=5077\n").repeated(70000);
}

void TestEngineConfig::garbledFileIsKept()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("vontel.ini"));
    {
        // The block closes the file, and thereby writes it out, before Load reads it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    EngineConfig config;
    QCOMPARE(config.Load(file), 0);
    // The first-start rule stores a fresh file; the operator's old one survives as .bak.
    config.SetListenPort(5060);
    // This Store follows a Load that failed on an existing file, so it first moves that file to
    // .bak. The port set above is the default, so the new file holds just the section line and
    // still loads below.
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
        // In Windows-1252 the byte e3 is ã and 80 is €. The lines end in CR and LF, and the CR
        // must not stay at the end of a value, or the number and the names would not match.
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
    // The limit itself is still allowed and one character more is refused, as the next row shows.
    // The cast matters: a value put into the table must have exactly the type of its column.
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
        // The long value stands between two ordinary settings, so finding StunServer shows that
        // reading went on after it.
        f.write(QStringLiteral("[VONTEL]\nListenPort=5077\n%1=%2\nStunServer=stun.example\n").arg(key, value).toUtf8());
    }
    EngineConfig config;
    // ListenPort and StunServer count in every row; the tested key adds the third when it is kept.
    QCOMPARE(config.Load(file), kept ? 3 : 2);
    QCOMPARE(config.ListenPort(), 5077);
    QCOMPARE(config.StunServer(), QStringLiteral("stun.example"));
    // A key that is not named here is read as CodecOrder, so a row for another setting needs its
    // own branch.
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
    // Permission bits do not stop root from reading, so Load would succeed and there would be
    // nothing to test.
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
    // Given back before Store so that the test itself can read the .bak afterwards. The failed
    // Load is what must lead to the backup, even though the file is readable again by now.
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
    // Creates a folder named vontel.ini with a folder inside. The inner one serves as a marker:
    // finding it below .bak shows that the whole folder was moved with its content.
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
    // Masks out everything but the bits for group and others, which must all be zero: the file
    // holds passwords as plain text.
    QCOMPARE(QFile::permissions(file) & others, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(file) & QFileDevice::ReadOwner);
    // A store writes a new file and renames it over the old one: a reader holding the old file keeps it whole.
    QFile old(file);
    // Opened before the second Store, so this handle belongs to the first file. Had Store
    // rewritten the file in place, the handle would read the new password.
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
    // Store does not create missing folders, and it reports the failure by throwing instead of
    // returning quietly, so a caller has to be ready for the exception.
    QVERIFY_THROWS_EXCEPTION(VontelError, config.Store(dir.filePath(QStringLiteral("missing/folder/vontel.ini"))));
}

void TestEngineConfig::codecOrder()
{
    EngineConfig config;
    config.SetAvailableCodecs({QStringLiteral("opus/48000"), QStringLiteral("PCMU/8000"), QStringLiteral("PCMA/8000")});
    QCOMPARE(config.CodecCount(), 3);
    // With no order set, the available codecs keep the order in which they were given and the
    // first counts as selected.
    QCOMPARE(config.CodecSelected(0), 1);
    // The named codecs move to the front in the given order. opus, which the list leaves out, is
    // not lost: it goes to the end, at index 2, and is no longer selected.
    config.SetCodecOrder(QStringLiteral("PCMA/8000|PCMU/8000|"), 0);
    QCOMPARE(config.CodecName(0), QStringLiteral("PCMA/8000"));
    QCOMPARE(config.CodecName(1), QStringLiteral("PCMU/8000"));
    QCOMPARE(config.CodecName(2), QStringLiteral("opus/48000"));
    QCOMPARE(config.CodecSelected(0), 1);
    QCOMPARE(config.CodecSelected(2), 0);
    // An index past the end or below zero is allowed: three codecs have the indexes 0 to 2, so 3
    // gives an empty name and -1 counts as not selected.
    QCOMPARE(config.CodecName(3), QString());
    QCOMPARE(config.CodecSelected(-1), 0);
}

void TestEngineConfig::normalize_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("domain");
    // An empty expected address means that the input is refused. The domain column is what
    // completes a bare user.
    QTest::addColumn<QString>("expected");
    QTest::addRow("bare user") << "100" << "pbx.local" << "sip:100@pbx.local";
    QTest::addRow("bare user, blanks") << "  100 " << "pbx.local" << "sip:100@pbx.local";
    QTest::addRow("bare user, no domain") << "100" << "" << "";
    QTest::addRow("sip uri") << "sip:bob@127.0.0.1:5070" << "pbx.local" << "sip:bob@127.0.0.1:5070";
    // The scheme is recognised whatever its case and left as typed, and a complete address needs
    // no domain.
    QTest::addRow("sips uri") << "SIPS:bob@example.org" << "" << "SIPS:bob@example.org";
    QTest::addRow("user at host") << "bob@10.0.0.2" << "" << "sip:bob@10.0.0.2";
    // An address with a port counts as a host and not as a user, so the domain is not added to it.
    // A host name with a port is treated alike, while tel: is refused as another scheme.
    QTest::addRow("ip and port") << "127.0.0.1:5070" << "pbx.local" << "sip:127.0.0.1:5070";
    QTest::addRow("host:port") << "pbx.local:5070" << "" << "sip:pbx.local:5070";
    QTest::addRow("other scheme") << "tel:+551199" << "pbx.local" << "";
    QTest::addRow("empty") << "" << "pbx.local" << "";
    QTest::addRow("blank inside") << "sip:a b@x" << "" << "";
    QTest::addRow("angle brackets") << "<sip:a@x>" << "" << "";
    // A line break ends a SIP header line, so what follows it would be read as a header of its
    // own; the whole input is refused and not cut short.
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
    // Exactly one of the two is filled: an address with no error text, or an error text with an
    // empty address.
    QCOMPARE(error.isEmpty(), !expected.isEmpty());
}

void TestEngineConfig::latin1Only()
{
    // Every character beyond Latin-1 becomes one question mark, including the emoji, which takes
    // two units in a QString. ÿ is U+00FF, the last character that is kept.
    QCOMPARE(SipAddress::toLatin1Only(QStringLiteral("Olá ☎ 😀 ÿ")), QStringLiteral("Olá ? ? ÿ"));
}

// Runs without a display, as nothing here uses a window. The moc file is included because the
// class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestEngineConfig)
#include "tst_engine_config.moc"
