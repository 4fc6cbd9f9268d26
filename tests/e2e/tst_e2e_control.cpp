// The phone driven from outside: the real program, called by an outside peer (baresip), answered, held, retrieved,
// hung up, refused and set away by `vontel --answer` and its kin, each run as its own process as a desktop shortcut
// runs it.
#include "tests/e2e/E2eSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

using namespace E2e;

namespace {

// Used in three places that must agree: the ListenPort written to the ini file, the address the
// peer dials and the bind probe that detects startup. It also has to differ from the peers' SIP
// and console ports.
constexpr int ProgramPort = 5371;

// Result of one finished command. The code stays -1 and both texts stay empty when the process
// outlives Timeout; since no test expects -1, such a run fails the comparison that follows.
struct Outcome
{
    int code = -1;
    QByteArray output;
    QByteArray errors;
};

} // namespace

class TestE2eControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void nothingToActOn_data();
    void nothingToActOn();
    void answerHoldRetrieveHangUp();
    void refuse();
    void awayRefusesCallers();
    void otherUsersAreRefused();

private:
    QString home() const { return m_temp.path() + QStringLiteral("/home"); }
    // Serves as XDG_RUNTIME_DIR for the program and the commands alike, and holds the control
    // socket on which they meet.
    QString runtime() const { return m_temp.path() + QStringLiteral("/run"); }
    QProcessEnvironment environment() const;
    // One `vontel ARGS` to its end; the test's event loop runs meanwhile (the peer's console answers in it).
    Outcome vontel(const QStringList& arguments);
    QJsonArray status();
    QString lineState(int line) { return status()[line - 1].toObject()[QStringLiteral("state")].toString(); }
    QByteArray iniFile() { return readAll(home() + QStringLiteral("/tqz/vontel.ini")); }

    // Declared before m_program so that it is destroyed after it: the process is gone before its
    // home and runtime folders are removed.
    QTemporaryDir m_temp;
    QProcess m_program;
};

QProcessEnvironment TestE2eControl::environment() const
{
    // Starts from the test's own environment so that PATH and the like survive, then overrides
    // just what isolates the run and lets it work without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

Outcome TestE2eControl::vontel(const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral(VONTEL_PROGRAM), arguments);
    Outcome outcome;
    // On a timeout the local QProcess is destroyed on return, which kills the command, so a hung
    // one does not linger into later steps.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, Timeout))
        return outcome;
    // An exit code means nothing after a crash, so a crash is reported as -1 too.
    outcome.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.output = process.readAllStandardOutput();
    outcome.errors = process.readAllStandardError();
    return outcome;
}

QJsonArray TestE2eControl::status()
{
    const Outcome outcome = vontel({QStringLiteral("--status")});
    // The error text takes the place of a state, so a failing comparison prints why the status
    // could not be had, and a wait for "idle" or "ringing" simply goes on.
    if (outcome.code != 0)
        return QJsonArray{QJsonObject{{QStringLiteral("state"), QString::fromUtf8(outcome.errors)}}};
    return QJsonDocument::fromJson(outcome.output).array();
}

void TestE2eControl::initTestCase()
{
    // Has to exist before the first tellPeer(), which dereferences it unchecked. The second
    // console is not created, so calls here must pass ConsoleA.
    consoleA = std::make_unique<PeerConsole>(ConsoleA);
    QDir().mkpath(home() + QStringLiteral("/tqz"));
    QDir().mkpath(runtime());
    QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ini(home() + QStringLiteral("/tqz/vontel.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[VONTEL]\r\nListenPort=%1\r\nActiveNetworkInterface=127.0.0.1\r\n")
                  .arg(ProgramPort)
                  .toLatin1());
    // Closed before any process starts, so the buffered text is on disk when the program reads it.
    ini.close();

    // Before the program: a command finds nobody to talk to.
    const Outcome alone = vontel({QStringLiteral("--answer")});
    // 3 means no program was reached; a running program that has nothing to act on gives 1, as
    // nothingToActOn() checks.
    QCOMPARE(alone.code, 3);
    QCOMPARE(alone.errors, QByteArray("vontel: o programa não está aberto\n"));

    m_program.setProcessEnvironment(environment());
    m_program.setProgram(QStringLiteral(VONTEL_PROGRAM));
    m_program.start();
    QVERIFY(m_program.waitForStarted());
    // Up once its engine holds the SIP port.
    QVERIFY(QTest::qWaitFor(
        [] {
            // Local to each poll, so a bind that succeeds gives the port back at once and the
            // program can still take it.
            QUdpSocket probe;
            return !probe.bind(QHostAddress::LocalHost, ProgramPort);
        },
        Timeout));
    // Also proves that the control socket answers: a failed status would be an array of one entry,
    // not six.
    QCOMPARE(status().size(), 6);
}

void TestE2eControl::cleanupTestCase()
{
    m_program.terminate();
    if (!m_program.waitForFinished(Timeout))
        m_program.kill();
}

void TestE2eControl::cleanup()
{
    // Ends whatever call the test left, even one that failed halfway. The wait is needed because
    // the program learns of the hangup only through SIP.
    tellPeer(ConsoleA, "/hangup");
    QVERIFY(QTest::qWaitFor([&] { return lineState(1) == QLatin1String("idle"); }, Timeout));
}

void TestE2eControl::nothingToActOn_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("answer") << QStringList{"--answer"} << QByteArray("vontel: nenhuma chamada tocando\n");
    QTest::newRow("refuse") << QStringList{"--refuse"} << QByteArray("vontel: nenhuma chamada tocando\n");
    QTest::newRow("hangup") << QStringList{"--hangup"} << QByteArray("vontel: a linha 1 não tem chamada\n");
    QTest::newRow("hold") << QStringList{"--hold"} << QByteArray("vontel: a linha 1 não tem chamada estabelecida\n");
    QTest::newRow("mask") << QStringList{"--mask", "on"}
                          << QByteArray("vontel: a linha 1 não tem chamada estabelecida\n");
}

// An idle phone: each command says in one line why it did nothing, and ends with 1.
void TestE2eControl::nothingToActOn()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, reason);
    const Outcome outcome = vontel(arguments);
    QCOMPARE(outcome.code, 1);
    QCOMPARE(outcome.errors, reason);
    QCOMPARE(outcome.output, QByteArray());
    QCOMPARE(lineState(1), QStringLiteral("idle"));
}

void TestE2eControl::answerHoldRetrieveHangUp()
{
    tellPeer(ConsoleA, "/dial sip:op1@127.0.0.1:" + QByteArray::number(ProgramPort));
    QVERIFY(QTest::qWaitFor([&] { return lineState(1) == QLatin1String("ringing"); }, Timeout));
    const QJsonObject ringing = status()[0].toObject();
    QVERIFY2(ringing[QStringLiteral("peers")].toArray().first().toString().startsWith(QStringLiteral("sip:2001@")),
             QJsonDocument(ringing).toJson().constData());

    // Success means that the command was taken. The call is set up afterwards between the two
    // phones, hence the wait for "established".
    QCOMPARE(vontel({QStringLiteral("--answer")}).code, 0);
    QVERIFY(QTest::qWaitFor([&] { return lineState(1) == QLatin1String("established"); }, Timeout));
    // Longer than one second, so a count of whole seconds has reached at least 1.
    QTest::qWait(1200);
    QJsonObject talking = status()[0].toObject();
    QVERIFY2(talking[QStringLiteral("seconds")].toInt() >= 1, QJsonDocument(talking).toJson().constData());
    QCOMPARE(talking[QStringLiteral("held")].toBool(), false);
    // The program's embedded database takes the answered call, so its recording runs.
    QCOMPARE(talking[QStringLiteral("recording")].toBool(), true);
    QVERIFY2(talking[QStringLiteral("peers")].toArray().first().toString().startsWith(QStringLiteral("sip:2001@")),
             QJsonDocument(talking).toJson().constData());

    // The same command toggles: the first run holds the call, the second retrieves it. The status
    // is compared without a wait, so the change must show as soon as the command has ended.
    QCOMPARE(vontel({QStringLiteral("--hold")}).code, 0);
    QCOMPARE(status()[0].toObject()[QStringLiteral("held")].toBool(), true);
    QCOMPARE(vontel({QStringLiteral("--hold")}).code, 0);
    QCOMPARE(status()[0].toObject()[QStringLiteral("held")].toBool(), false);
    QCOMPARE(lineState(1), QStringLiteral("established"));

    // The recording masked while card data is given, and taken back.
    QCOMPARE(status()[0].toObject()[QStringLiteral("masked")].toBool(), false);
    QCOMPARE(vontel({QStringLiteral("--mask"), QStringLiteral("on")}).code, 0);
    QCOMPARE(status()[0].toObject()[QStringLiteral("masked")].toBool(), true);
    // Written with an equals sign, while the line above passes a separate argument, so both
    // spellings are covered.
    QCOMPARE(vontel({QStringLiteral("--mask=off")}).code, 0);
    QCOMPARE(status()[0].toObject()[QStringLiteral("masked")].toBool(), false);

    QCOMPARE(vontel({QStringLiteral("--hangup")}).code, 0);
    QVERIFY(QTest::qWaitFor([&] { return lineState(1) == QLatin1String("idle"); }, Timeout));
    // The duration belongs to the call and must not stay on the idle line.
    QCOMPARE(status()[0].toObject()[QStringLiteral("seconds")].toInt(), 0);
}

void TestE2eControl::refuse()
{
    tellPeer(ConsoleA, "/dial sip:op1@127.0.0.1:" + QByteArray::number(ProgramPort));
    QVERIFY(QTest::qWaitFor([&] { return lineState(1) == QLatin1String("ringing"); }, Timeout));
    QCOMPARE(vontel({QStringLiteral("--refuse")}).code, 0);
    QVERIFY(QTest::qWaitFor([&] { return lineState(1) == QLatin1String("idle"); }, Timeout));
    // Nothing was answered: no line ever got established.
    for (const QJsonValue& line : status())
        QCOMPARE(line.toObject()[QStringLiteral("state")].toString(), QStringLiteral("idle"));
}

// Away, set from outside, is kept in the operator's file; a caller meanwhile never rings.
void TestE2eControl::awayRefusesCallers()
{
    QCOMPARE(vontel({QStringLiteral("--dnd"), QStringLiteral("on")}).code, 0);
    // Read as soon as the command ends, so the setting must already be saved by then.
    QVERIFY2(iniFile().contains("DoNotDisturb=1"), iniFile().constData());
    tellPeer(ConsoleA, "/dial sip:op1@127.0.0.1:" + QByteArray::number(ProgramPort));
    // Watches for at least three seconds (6 x 500 ms), since a single early look could come before
    // the call arrives.
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(500);
        QCOMPARE(lineState(1), QStringLiteral("idle"));
    }
    // The program is shared, so staying away would keep the next test's call from ringing.
    QCOMPARE(vontel({QStringLiteral("--dnd"), QStringLiteral("off")}).code, 0);
    QVERIFY2(!iniFile().contains("DoNotDisturb=1"), iniFile().constData());
}

// Another user reaches the socket (its folder and the socket itself opened to everyone) and is refused: the call
// rings on, and the program says it once in its log.
void TestE2eControl::otherUsersAreRefused()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user (setpriv); CI runs as root");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty(), "setpriv is missing");
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                        QFile::ExeOther;
    const QString socket = runtime() + QStringLiteral("/vontel.socket");

    // The call is placed and seen ringing while the runtime folder is still private, because
    // lineState() uses the ordinary client.
    tellPeer(ConsoleA, "/dial sip:op1@127.0.0.1:" + QByteArray::number(ProgramPort));
    QVERIFY(QTest::qWaitFor([&] { return lineState(1) == QLatin1String("ringing"); }, Timeout));
    // Qt's own client will not use a runtime folder others may write to: it is opened only for the other user.
    QVERIFY(QFile::setPermissions(m_temp.path(), everyone));
    QVERIFY(QFile::setPermissions(runtime(), everyone));
    QVERIFY(QFile::setPermissions(socket, everyone));
    // Two refused connections against the single log line expected at the end show that a repeat
    // is not logged again.
    for (int i = 0; i < 2; ++i) {
        QProcess peer;
        // Runs the helper as uid and gid 65534 without supplementary groups, so nothing of root's
        // identity remains. It is given the socket path and the request line directly and does not
        // go through the `vontel` command.
        peer.start(QStringLiteral("setpriv"),
                   {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                    QStringLiteral("--"), QStringLiteral(VONTEL_CONTROL_PEER), socket,
                    QStringLiteral("VONTEL/1 answer")});
        QVERIFY(QTest::qWaitFor([&] { return peer.state() == QProcess::NotRunning; }, Timeout));
        QCOMPARE(peer.readAllStandardOutput(), QByteArray("erro acesso negado\n"));
    }
    // Must come before the next lineState(), whose client needs the folder private again.
    QVERIFY(QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Leaves time for a wrongly accepted answer to show as a change of state.
    QTest::qWait(1000);
    QCOMPARE(lineState(1), QStringLiteral("ringing"));
    QCOMPARE(vontel({QStringLiteral("--refuse")}).code, 0);
    // Nothing read this stream earlier, so it holds all the program has written there since it
    // started, and the count covers the whole run.
    const QByteArray log = m_program.readAllStandardError();
    QCOMPARE(log.count("control socket: refused a connection of uid 65534"), 1);
}

QTEST_MAIN(TestE2eControl)
#include "tst_e2e_control.moc"
