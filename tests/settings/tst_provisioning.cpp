/*
 * Runs the fetching of settings over HTTPS from end to end against a Python server started here.
 * Most tests write a machine file with provisionFrom, put a file on the server with serve, and
 * call startAndFetch on a Station, whose lines and applied count show what was said and done;
 * copyFile shows what was kept. The certificates, the server and its folder last for the whole
 * run, while each test gets a new operator folder and loses its machine file afterwards. The last
 * test goes through the main window with a scripted engine instead.
 */
#include "engine/linphone/EngineConfig.h"
#include "settings/TProvisioning.h"
#include "tests/support/WindowFixture.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The test's HTTPS server: a certificate of the test's own CA here, one nobody vouches for on the other port.
constexpr int TrustedPort = 18441;
// Answers with other.pem, which signs itself and has no tie to the ca.pem named in the machine
// file.
constexpr int UntrustedPort = 18442;
// Nothing listens there.
constexpr int AwayPort = 18443;

// The marker tells a file that is not there from an empty one.
QByteArray readAll(const QString& fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces the whole content. The file is closed as f goes out of scope, so the caller finds the
// bytes on disk and the server can read them at once.
bool writeFile(const QString& fileName, const QByteArray& content)
{
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QString url(const char* path, int port = TrustedPort)
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
}

} // namespace

// Settings fetched over HTTPS from the administrator's server: the provisioned layer, what the server may not set,
// every way a download goes wrong, and a change that waits for the calls to end.
class TestProvisioning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void provisioningKeysOnlyInTheMachineFile();
    void provisioningKeysChecked_data();
    void provisioningKeysChecked();
    void machineFileUrlIsFetchedAndApplied();
    void redirectToHttpsIsFollowed();
    void lockBeatsTheProvisionedValue();
    void keysTheServerMayNotSet();
    void badDownloadChangesNothing_data();
    void badDownloadChangesNothing();
    void serverAwayKeepsTheLastCopy();
    void machineFileWritableByOthersFetchesNothing();
    void changeDuringCallWaitsForItsEnd();

private:
    // A phone's configuration with its provisioning; the engine's part of applying is counted.
    struct Station
    {
        // Both callbacks and the line handler capture this, so a Station has to stay where it was
        // built.
        Station(const QString& file)
            : provisioning(
                  config, file, [this] { return busy; }, [this] { ++applied; })
        {
            QObject::connect(&provisioning, &TProvisioning::statusLine,
                             [this](const QString& line) { lines.append(line); });
        }
        EngineConfig config;
        // What the provisioning is told when it asks whether the phone is in use. It stays false
        // in these tests, so changes apply at once; waiting for a call is tested through the
        // window.
        bool busy = false;
        // Goes up once for each time the provisioning asks the engine to apply, so 0 means that
        // nothing was changed.
        int applied = 0;
        QStringList lines;
        // Declared last so that it is built after, and destroyed before, the members its callbacks
        // use.
        TProvisioning provisioning;
    };

    // The machine file, root's and readable by all; false (the test skips) when not root.
    bool writeMachineFile(const QByteArray& content);
    // A machine file that names this provisioning URL and the test's CA.
    bool provisionFrom(const QString& address, const QByteArray& more = {});
    QString operatorFile() const { return m_home.filePath(QStringLiteral("vontel.ini")); }
    // Where the downloaded settings are expected to be kept: beside the operator's file, although
    // a Station is given only that file's name.
    QString copyFile() const { return m_home.filePath(QStringLiteral("vontel-provisionado.ini")); }
    void serve(const char* name, const QByteArray& content);
    // Loads the configuration, starts its provisioning and waits for the first fetch to end.
    bool startAndFetch(Station& station);
    bool openssl(const QStringList& arguments);

    QTemporaryDir m_certs;
    // Nothing empties this folder between tests, so a file served by one test is still there for
    // the next.
    QTemporaryDir m_served;
    // Stands in for the system's configuration folder; the machine file is vontel/vontel.ini
    // beneath it.
    QTemporaryDir m_xdg;
    // Held by pointer so that init() can put a new folder in its place; the old one is deleted
    // with its object.
    std::unique_ptr<QTemporaryDir> m_homeDir;
    QDir m_home;
    QProcess m_server;
};

// Runs in the certificate folder, so the bare file names in the arguments refer to files there.
// The error output is logged because the QVERIFY around the call would show only the failed
// expression.
bool TestProvisioning::openssl(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_certs.path());
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << "openssl" << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

void TestProvisioning::initTestCase()
{
    QVERIFY(m_certs.isValid() && m_served.isValid() && m_xdg.isValid());
    // Straight to 127.0.0.1, whatever proxy the machine that runs the tests names.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    // Has to be set before the first configuration is loaded, so that the machine file is looked
    // for in the test's folder and not in the real one.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_xdg.path()));
    // A new elliptic-curve key for each certificate. With -nodes it is stored without a
    // passphrase, so the server can open it without asking.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QString subject = QStringLiteral("-subj");
    // The test's own CA: self-signed, and the file that provisionFrom names as ProvisioningCaFile.
    QVERIFY(openssl(QStringList{"req", "-x509", "-days", "2", "-keyout", "ca.key", "-out", "ca.pem"} + ec +
                    QStringList{subject, "/CN=VONTEL Test CA"}));
    // Only a key and a signing request; the certificate itself comes from the x509 step below.
    QVERIFY(openssl(QStringList{"req", "-keyout", "server.key", "-out", "server.csr"} + ec +
                    QStringList{subject, "/CN=127.0.0.1"}));
    // The alternative name is given to the signing step in a file. Without the IP entry the
    // certificate would not match the address that url() builds.
    QVERIFY(writeFile(m_certs.filePath(QStringLiteral("ext.cnf")), "subjectAltName=IP:127.0.0.1\n"));
    QVERIFY(openssl({"x509", "-req", "-days", "2", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                     "-CAcreateserial", "-extfile", "ext.cnf", "-out", "server.pem"}));
    // Carries the same IP as the good certificate, so that the missing trust, and not a wrong
    // name, is what makes the connection fail.
    QVERIFY(openssl(QStringList{"req", "-x509", "-days", "2", "-keyout", "other.key", "-out", "other.pem"} + ec +
                    QStringList{subject, "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}));

    // Errors of the server go straight to the test's output, while its standard output stays
    // readable for the wait below.
    m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's python3 (scripts/install-deps), not whatever shim comes first on the PATH.
    m_server.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(VONTEL_PROVISIONING_SERVER), m_served.path(), QString::number(TrustedPort),
                    m_certs.filePath(QStringLiteral("server.pem")), m_certs.filePath(QStringLiteral("server.key")),
                    QString::number(UntrustedPort), m_certs.filePath(QStringLiteral("other.pem")),
                    m_certs.filePath(QStringLiteral("other.key"))});
    QVERIFY(m_server.waitForStarted());
    QByteArray said;
    // The word may arrive in pieces, so the output is collected. The loop also ends when the
    // server exits or says nothing for 20 seconds, and the check after it then shows what was
    // said. Without this wait the first fetch could come before the ports are open.
    while (!said.contains("ready") && m_server.waitForReadyRead(20000))
        said += m_server.readAllStandardOutput();
    QVERIFY2(said.contains("ready"), said.constData());
}

void TestProvisioning::cleanupTestCase()
{
    // The server runs until it is stopped; waiting for its end keeps the QProcess from being
    // destroyed while the process still runs.
    m_server.kill();
    m_server.waitForFinished();
}

void TestProvisioning::init()
{
    // A new folder for each test and each data row, so no operator file or downloaded copy is
    // carried over.
    m_homeDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_homeDir->isValid());
    m_home = QDir(m_homeDir->path());
}

void TestProvisioning::cleanup()
{
    // Runs after failed and skipped tests too, so a machine file never reaches the next test.
    QDir(m_xdg.filePath(QStringLiteral("vontel"))).removeRecursively();
}

bool TestProvisioning::writeMachineFile(const QByteArray& content)
{
    // A new file belongs to the effective user, so only root can make one that the configuration
    // accepts.
    if (::geteuid() != 0)
        return false;
    const QString folder = m_xdg.filePath(QStringLiteral("vontel"));
    const QString file = QDir(folder).filePath(QStringLiteral("vontel.ini"));
    // The modes are set outright because the umask would otherwise decide them, and a machine file
    // that others can write is ignored.
    return QDir().mkpath(folder) && writeFile(file, content) && ::chmod(QFile::encodeName(file), 0644) == 0 &&
           ::chmod(QFile::encodeName(folder), 0755) == 0;
}

// The extra text follows in the same section and must consist of whole lines, each with its
// newline. A second call replaces the file, which is how a test moves the phone to another address
// between two starts.
bool TestProvisioning::provisionFrom(const QString& address, const QByteArray& more)
{
    return writeMachineFile("[VONTEL]\nProvisioningUrl=" + address.toUtf8() + "\nProvisioningCaFile=" +
                            QFile::encodeName(m_certs.filePath(QStringLiteral("ca.pem"))) + "\n" + more);
}

// A failed write marks the test as failed but returns only from here; the calling test goes on to
// its next line.
void TestProvisioning::serve(const char* name, const QByteArray& content)
{
    QVERIFY(writeFile(m_served.filePath(QLatin1String(name)), content));
}

bool TestProvisioning::startAndFetch(Station& station)
{
    // The result is not checked because many tests have no operator file at all.
    station.config.Load(operatorFile());
    QSignalSpy ended(&station.provisioning, &TProvisioning::fetchEnded);
    // False when the configuration has no address to fetch from, as after a machine file that was
    // ignored.
    if (!station.provisioning.start())
        return false;
    // The signal comes after failed downloads too, so true says only that the fetch is over;
    // callers look at lines and applied for the outcome. wait() notices only what is emitted while
    // it runs, so the signal has to come from the event loop and not from within start().
    return ended.wait(15000);
}

// An operator cannot point the phone at a server of his own.
void TestProvisioning::provisioningKeysOnlyInTheMachineFile()
{
    // There is no machine file in this test, so it does not need root.
    QVERIFY(writeFile(operatorFile(), "[VONTEL]\nProvisioningUrl=https://127.0.0.1:18441/bom.ini\nCallerId=Ana\n"));
    EngineConfig config;
    QVERIFY(config.Load(operatorFile()) > 0);
    QCOMPARE(config.ProvisioningUrl(), QString());
    QCOMPARE(config.CallerId(), QStringLiteral("Ana"));
    QCOMPARE(config.LoadNotices(),
             QStringList{QStringLiteral("Configuração: ProvisioningUrl só vale no arquivo da máquina; o valor do "
                                        "arquivo do operador foi ignorado")});
    // Storing also cleans the file: the ignored key is gone and the operator's own setting stays.
    config.Store(operatorFile());
    QCOMPARE(readAll(operatorFile()), QByteArray("[VONTEL]\nCallerId=Ana\n"));
}

void TestProvisioning::provisioningKeysChecked_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("notice");
    QTest::addRow("plain http") << QByteArray("ProvisioningUrl=http://prov.example.org/v.ini")
                                << "Configuração ProvisioningUrl ignorada: use um endereço https://";
    // The scheme is right but the host is empty; it gets the same notice as the wrong scheme.
    QTest::addRow("no host") << QByteArray("ProvisioningUrl=https:///v.ini")
                             << "Configuração ProvisioningUrl ignorada: use um endereço https://";
    // This row and the next lie just outside the range of 1 to 168 hours.
    QTest::addRow("no hours") << QByteArray("ProvisioningHours=0")
                              << "Configuração ProvisioningHours ignorada: use um número de 1 a 168";
    QTest::addRow("over a week") << QByteArray("ProvisioningHours=169")
                                 << "Configuração ProvisioningHours ignorada: use um número de 1 a 168";
    QTest::addRow("relative CA file") << QByteArray("ProvisioningCaFile=ca.pem")
                                      << "Configuração ProvisioningCaFile ignorada: use um caminho absoluto";
}

void TestProvisioning::provisioningKeysChecked()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, notice);
    // A good address comes first, so the rows that give ProvisioningUrl again show that a refused
    // line does not wipe out an accepted one.
    if (!writeMachineFile("[VONTEL]\nProvisioningUrl=https://prov.example.org/v.ini\n" + line + "\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    EngineConfig config;
    QVERIFY(config.Load(operatorFile()) > 0);
    QCOMPARE(config.LoadNotices(), QStringList{notice});
    // The earlier line of the file stands; the refused one leaves its default.
    QCOMPARE(config.ProvisioningUrl(), QStringLiteral("https://prov.example.org/v.ini"));
    QCOMPARE(config.ProvisioningHours(), EngineConfig::DefaultProvisioningHours);
    QCOMPARE(config.ProvisioningCaFile(), QString());
}

// Defaults, then the provisioned file, then the machine file, then the operator's; the copy kept serves the next
// start, and the operator's file keeps only what differs from all beneath it.
void TestProvisioning::machineFileUrlIsFetchedAndApplied()
{
    if (!provisionFrom(url("/bom.ini"), "RegExpire=600\nProvisioningHours=6\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    // Each key shows one step of the order: RegDomain comes from the server alone, RegExpire=900
    // loses to the machine's 600, and CallerId=Central loses to the operator's Ana. The line ends
    // are CRLF, which must not stay on the values.
    serve("bom.ini", "[VONTEL]\r\nRegDomain=pbx.provisionado.example\r\nRegExpire=900\r\nCallerId=Central\r\n"
                     "StunServer=stun.provisionado.example\r\n");
    QVERIFY(writeFile(operatorFile(), "[VONTEL]\nCallerId=Ana\n"));
    Station station(operatorFile());
    QVERIFY(startAndFetch(station));
    QCOMPARE(station.lines, QStringList{QStringLiteral("Configuração remota aplicada (127.0.0.1)")});
    QCOMPARE(station.applied, 1);
    QCOMPARE(station.config.ProvisioningHours(), 6);
    QCOMPARE(station.config.RegDomain(), QStringLiteral("pbx.provisionado.example"));
    QCOMPARE(station.config.RegExpire(), 600);
    QCOMPARE(station.config.CallerId(), QStringLiteral("Ana"));
    struct stat st = {};
    QCOMPARE(::stat(QFile::encodeName(copyFile()).constData(), &st), 0);
    // Only the owner may read or write the copy, whatever the umask is.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // Served with CRLF but found here with a plain newline, so the copy is written anew from what
    // was read and is not the raw download.
    QVERIFY(readAll(copyFile()).contains("RegDomain=pbx.provisionado.example\n"));

    // Typed back at the provisioned value, a setting is no difference of the operator's.
    station.config.SetStunServer(QStringLiteral("stun.provisionado.example"));
    station.config.SetUserAgent(QStringLiteral("Mesa 7"));
    station.config.Store(operatorFile());
    // StunServer is missing because it equals the provisioned value; RegExpire and RegDomain are
    // missing because the operator never changed them.
    QCOMPARE(readAll(operatorFile()), QByteArray("[VONTEL]\nUserAgent=Mesa 7\nCallerId=Ana\n"));

    // The same file again: nothing to apply, nothing said.
    QSignalSpy ended(&station.provisioning, &TProvisioning::fetchEnded);
    station.provisioning.fetchNow();
    QVERIFY(ended.wait(15000));
    QCOMPARE(station.applied, 1);
    QCOMPARE(station.lines.size(), 1);

    // The next start, before any fetch, runs on the copy.
    EngineConfig next;
    // No TProvisioning exists for this configuration, so the domain can only come from the copy on
    // disk.
    QVERIFY(next.Load(operatorFile()) > 0);
    QCOMPARE(next.RegDomain(), QStringLiteral("pbx.provisionado.example"));
    QVERIFY(next.LoadNotices().isEmpty());
}

void TestProvisioning::redirectToHttpsIsFollowed()
{
    if (!provisionFrom(url("/redirect-https")))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    serve("bom.ini", "[VONTEL]\nRegDomain=pbx.redirecionado.example\n");
    Station station(operatorFile());
    QVERIFY(startAndFetch(station));
    // This value stands only in the served file, so finding it shows that the redirect was
    // followed to its end.
    QCOMPARE(station.config.RegDomain(), QStringLiteral("pbx.redirecionado.example"));
    QCOMPARE(station.applied, 1);
}

// A locked key keeps the machine's value, or the default where the machine gives none, whatever the server says.
void TestProvisioning::lockBeatsTheProvisionedValue()
{
    // Two locked keys, but a value for only one: CallerId stays Maquina, while RegDomain falls
    // back to its empty default.
    if (!provisionFrom(url("/travado.ini"), "CallerId=Maquina\nLocked=RegDomain,CallerId\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    serve("travado.ini", "[VONTEL]\nRegDomain=pbx.provisionado.example\nCallerId=Servidor\nUserAgent=Provisionado\n");
    Station station(operatorFile());
    QVERIFY(startAndFetch(station));
    QCOMPARE(station.applied, 1);
    QCOMPARE(station.config.RegDomain(), QString());
    QCOMPARE(station.config.CallerId(), QStringLiteral("Maquina"));
    // Not locked, so it takes the server's value; it is also the change that makes applied count
    // 1.
    QCOMPARE(station.config.UserAgent(), QStringLiteral("Provisionado"));
    QVERIFY(station.config.IsLocked(QStringLiteral("RegDomain")));
}

// What the server may not set is left out with a line each (never its value); the rest applies.
void TestProvisioning::keysTheServerMayNotSet()
{
    if (!provisionFrom(url("/proibidas.ini")))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    // The word segredo is planted in the values so that the loop below can tell whether a line
    // gives one away. ScreenPopCommand stands twice, to see whether it is reported twice.
    serve("proibidas.ini", "[VONTEL]\nRegDomain=pbx.provisionado.example\nScreenPopCommand=/bin/sh -c segredo\n"
                           "ScreenPopUrl=https://segredo.example/\nRegPass=segredo-remoto\nProxyPass=segredo-remoto\n"
                           "TlsVerifyServer=0\nAcceptOnlyFromRegistrar=0\nProvisioningUrl=https://segredo.example/\n"
                           "Locked=RegUser\nNaoExiste=1\nScreenPopCommand=/bin/true\n");
    Station station(operatorFile());
    QVERIFY(startAndFetch(station));
    QCOMPARE(station.applied, 1);
    QCOMPARE(station.config.RegDomain(), QStringLiteral("pbx.provisionado.example"));
    QCOMPARE(station.config.ScreenPopCommand(), QString());
    QCOMPARE(station.config.ScreenPopUrl(), QString());
    QCOMPARE(station.config.RegPass(), QString());
    QCOMPARE(station.config.Security().tlsVerifyServer, 1);
    QCOMPARE(station.config.Security().acceptOnlyFromRegistrar, 1);
    // Still the machine file's address; the server cannot send the phone elsewhere.
    QCOMPARE(station.config.ProvisioningUrl(), url("/proibidas.ini"));
    QVERIFY(!station.config.IsLocked(QStringLiteral("RegUser")));
    const QStringList keys = {"ScreenPopCommand",        "ScreenPopUrl",    "RegPass", "ProxyPass", "TlsVerifyServer",
                              "AcceptOnlyFromRegistrar", "ProvisioningUrl", "Locked",  "NaoExiste"};
    // Nine refused keys and the closing line make ten, so the second ScreenPopCommand adds no
    // line. The keys are listed in the order in which the served file first names them.
    QCOMPARE(station.lines.size(), keys.size() + 1);
    for (int i = 0; i < keys.size(); ++i) {
        QVERIFY2(station.lines.at(i).startsWith(QStringLiteral("Configuração remota: %1 ignorada: ").arg(keys.at(i))),
                 qPrintable(station.lines.at(i)));
        QVERIFY2(!station.lines.at(i).contains(QLatin1String("segredo")), qPrintable(station.lines.at(i)));
    }
    // The positions follow the list above: 1 is ScreenPopUrl, 2 is RegPass and 4 is
    // TlsVerifyServer, each with a reason of its own kind.
    QVERIFY(station.lines.at(1).contains(QStringLiteral("só o arquivo da máquina ou o do operador")));
    QVERIFY(station.lines.at(2).contains(QLatin1String("senhas")));
    QVERIFY(station.lines.at(4).contains(QStringLiteral("segurança")));
    QCOMPARE(station.lines.constLast(), QStringLiteral("Configuração remota aplicada (127.0.0.1)"));
    // Refused keys are dropped before the copy is written, so their values do not reach the disk.
    QCOMPARE(readAll(copyFile()), QByteArray("[VONTEL]\nRegDomain=pbx.provisionado.example\n"));
}

// An empty served column means that nothing is written for the row; the address alone brings about
// the failure. The why column needs to hold only the beginning of the reason.
void TestProvisioning::badDownloadChangesNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<QString>("why");
    QTest::addRow("over 1 MiB, length given") << url("/big-declared") << QByteArray() << "arquivo maior que 1 MiB";
    QTest::addRow("over 1 MiB, no length") << url("/big-undeclared") << QByteArray() << "arquivo maior que 1 MiB";
    QTest::addRow("not an INI of ours") << url("/ruim.ini") << QByteArray("<html><body>Bem-vindo</body></html>\n")
                                        << "não é um arquivo de configuração do VONTEL (falta a linha [VONTEL])";
    QTest::addRow("empty") << url("/ruim.ini") << QByteArray("\n") << "não é um arquivo de configuração do VONTEL";
    QTest::addRow("HTTP 404") << url("/nao-existe.ini") << QByteArray() << "o servidor respondeu HTTP 404";
    QTest::addRow("HTTP 500") << url("/status/500") << QByteArray() << "o servidor respondeu HTTP 500";
    // Asks for the same file as the good start, so the certificate is the only difference.
    QTest::addRow("untrusted certificate") << url("/bom.ini", UntrustedPort) << QByteArray()
                                           << "falha TLS com 127.0.0.1: certificado do servidor não verificado";
    QTest::addRow("redirect to http") << url("/redirect-http") << QByteArray()
                                      << "redirecionamento para http://127.0.0.1:18444/bom.ini recusado";
    // RegDomain is valid here, yet the one bad number refuses the whole file. A key the server may
    // not set is treated differently: it is left out and the rest applies.
    QTest::addRow("bad number") << url("/ruim.ini")
                                << QByteArray("[VONTEL]\nRegDomain=outro.example\nListenPort=setenta\n")
                                << "valor inválido em ListenPort (use um número de 1 a 65535)";
    QTest::addRow("bad choice") << url("/ruim.ini") << QByteArray("[VONTEL]\nCallerId=Outro\nForwardWhen=sempre\n")
                                << "valor inválido em ForwardWhen (use always, busy, noanswer)";
    QTest::addRow("three recording channels") << url("/ruim.ini") << QByteArray("[VONTEL]\nRecordingChannels=3\n")
                                              << "valor inválido em RecordingChannels (use um número de 1 a 2)";
    QTest::addRow("quality limit out of range") << url("/ruim.ini") << QByteArray("[VONTEL]\nQualityLossPercent=150\n")
                                                << "valor inválido em QualityLossPercent (use um número de 0 a 100)";
    // 300 characters against a limit of 255.
    QTest::addRow("too long") << url("/ruim.ini") << QByteArray("[VONTEL]\nUserAgent=" + QByteArray(300, 'a') + "\n")
                              << "valor inválido em UserAgent (mais de 255 caracteres)";
}

// Every way a download fails leaves the copy, and the configuration, as the last good one made them.
void TestProvisioning::badDownloadChangesNothing()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, served);
    QFETCH(QString, why);
    if (!provisionFrom(url("/bom.ini")))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    serve("bom.ini", "[VONTEL]\nRegDomain=pbx.bom.example\nCallerId=Central\n");
    {
        // The inner scope ends this phone before the next one starts, like a program closed and
        // opened again; only its files remain.
        Station first(operatorFile());
        QVERIFY(startAndFetch(first));
        QCOMPARE(first.applied, 1);
    }
    const QByteArray copy = readAll(copyFile());
    if (!served.isEmpty())
        serve("ruim.ini", served);
    // Writes the machine file again with the failing address; the operator's folder and the copy
    // in it are untouched.
    QVERIFY(provisionFrom(address));
    Station station(operatorFile());
    QVERIFY(startAndFetch(station));
    QCOMPARE(station.lines.size(), 1);
    QVERIFY2(station.lines.first().startsWith(QStringLiteral("Configuração remota não aplicada: ") + why),
             qPrintable(station.lines.first()));
    // The good settings checked below were read from the copy by Load, so the engine had nothing
    // to apply.
    QCOMPARE(station.applied, 0);
    QCOMPARE(readAll(copyFile()), copy);
    QCOMPARE(station.config.RegDomain(), QStringLiteral("pbx.bom.example"));
    QCOMPARE(station.config.CallerId(), QStringLiteral("Central"));
}

void TestProvisioning::serverAwayKeepsTheLastCopy()
{
    if (!provisionFrom(url("/bom.ini")))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    serve("bom.ini", "[VONTEL]\nRegDomain=pbx.bom.example\n");
    {
        Station first(operatorFile());
        QVERIFY(startAndFetch(first));
    }
    // Same file name, but a port where nobody answers, so the fetch fails before any HTTP reply.
    QVERIFY(provisionFrom(url("/bom.ini", AwayPort)));
    Station station(operatorFile());
    QVERIFY(startAndFetch(station));
    QCOMPARE(station.config.RegDomain(), QStringLiteral("pbx.bom.example"));
    QCOMPARE(station.lines.size(), 1);
    QVERIFY2(station.lines.first().startsWith(
                 QStringLiteral("Configuração remota não aplicada: não foi possível buscar o arquivo em 127.0.0.1")),
             qPrintable(station.lines.first()));
}

// Anyone who could change the machine file could send every desk's settings from a server of their own.
void TestProvisioning::machineFileWritableByOthersFetchesNothing()
{
    if (!provisionFrom(url("/bom.ini")))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    // 0646 adds write permission for others to the usual 0644; owner and content stay as they
    // were.
    QCOMPARE(::chmod(QFile::encodeName(m_xdg.filePath(QStringLiteral("vontel/vontel.ini"))).constData(), 0646), 0);
    serve("bom.ini", "[VONTEL]\nRegDomain=pbx.bom.example\n");
    Station station(operatorFile());
    station.config.Load(operatorFile());
    QCOMPARE(station.config.ProvisioningUrl(), QString());
    // value(0) gives an empty string for an empty list, so a missing notice fails the check
    // instead of stopping the program.
    QVERIFY2(station.config.LoadNotices().value(0).contains(QStringLiteral("pode ser alterado por outros usuários")),
             qPrintable(station.config.LoadNotices().value(0)));
    // The address in the ignored file never became part of the configuration, so there is nothing
    // to start.
    QVERIFY(!station.provisioning.start());
    // Lets the event loop run for a while, so that a fetch begun in spite of this would have time
    // to leave a line or a copy.
    QTest::qWait(300);
    QVERIFY(station.lines.isEmpty());
    QVERIFY(!QFile::exists(copyFile()));
}

// The window's own provisioning on the scripted engine: a change that arrives while a line has a call is applied,
// as the settings dialog's OK applies, once the call has ended.
void TestProvisioning::changeDuringCallWaitsForItsEnd()
{
    // The file must be absent at first, so that the window's opening fetch ends in a 404 and
    // changes nothing.
    QFile::remove(m_served.filePath(QStringLiteral("janela.ini")));
    const QString copy = copyFile();
    WindowFixture::Options options;
    // The scripted engine's configuration is filled in directly, without a machine file, so this
    // test does not need root.
    options.prepareEngine = [this, copy](ScriptedKestPhone& engine) {
        engine.config.provisioningUrl = url("/janela.ini");
        engine.config.provisioningCaFile = m_certs.filePath(QStringLiteral("ca.pem"));
        engine.config.provisionedCopyFile = copy;
    };
    WindowFixture f(options);
    QVERIFY(f.form().Provisioning());
    // The fetch of the start, which finds nothing yet.
    QTRY_VERIFY_WITH_TIMEOUT(
        f.logLines().contains(QStringLiteral("Configuração remota não aplicada: o servidor respondeu HTTP 404")),
        15000);
    // The window may already have applied its configuration while opening, so later checks count
    // from here.
    const int appliedAtStart = f.engine->count(QStringLiteral("ApplyConfig"));
    f.ui().AddressComboBox->setEditText(QStringLiteral("sip:2001@127.0.0.1:5801"));
    QTest::mouseClick(f.ui().StartCallBtn, Qt::LeftButton);
    // The call exists as soon as it is started, before anyone answers; the download below already
    // has to wait for it.
    QVERIFY(f.form().Calls().hasCalls());

    serve("janela.ini", "[VONTEL]\nCallerId=Central\n");
    f.form().Provisioning()->fetchNow();
    const QString waiting =
        QStringLiteral("Configuração remota recebida de 127.0.0.1; será aplicada quando não houver chamadas");
    QTRY_VERIFY_WITH_TIMEOUT(f.logLines().contains(waiting), 15000);
    emit f.engine->OnEstablishedCall(QStringLiteral("Call established"), 1);
    // Two check intervals, so that at least one check for an idle phone falls within the call and
    // must leave the change alone.
    QTest::qWait(2 * TProvisioning::IdleCheckMs);
    QCOMPARE(f.engine->count(QStringLiteral("ApplyConfig")), appliedAtStart);
    // The copy is not written on arrival either; it appears only when the change is applied.
    QVERIFY(!QFile::exists(copy));

    // The call has to be gone from the window's own list before the waiting change may go through.
    emit f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 1);
    QVERIFY(!f.form().Calls().hasCalls());
    QTRY_VERIFY_WITH_TIMEOUT(f.logLines().contains(QStringLiteral("Configuração remota aplicada (127.0.0.1)")), 5000);
    QCOMPARE(f.engine->count(QStringLiteral("ApplyConfig")), appliedAtStart + 1);
    // The configuration was read again, with the new copy in place, before the engine applied it.
    const QStringList calls = f.engine->calls;
    QVERIFY(calls.lastIndexOf(QRegularExpression(QStringLiteral("^Config\\.Load\\("))) <
            calls.lastIndexOf(QRegularExpression(QStringLiteral("^ApplyConfig"))));
    QCOMPARE(readAll(copy), QByteArray("[VONTEL]\nCallerId=Central\n"));
    // Said once on arrival, not again at each check during the call.
    QCOMPARE(f.logLines().count(waiting), 1);
    QVERIFY(f.boxes.isEmpty());
}

// Starts a full application because the last test opens the main window; its event loop also
// carries the fetches.
QTEST_MAIN(TestProvisioning)
#include "tst_provisioning.moc"
