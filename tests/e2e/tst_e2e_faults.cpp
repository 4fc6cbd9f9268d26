// The program going away mid-call: the real window on the real engine runs in a child process (this same binary,
// started with --child) that calls peer a of baresip-peers.sh; the test then ends it the way a logout or a
// shutdown does (SIGTERM), or as Ctrl+C does (SIGINT), and checks what was left in the database and in the WAV
// files.
#include "tests/e2e/E2eSupport.h"

#include "app/ExitSignals.h"
#include "app/VontelApplication.h"
#include "core/RecordingChecksum.h"

#include <QProcess>

#include <csignal>
#include <cstdio>
#include <cstring>

using namespace E2e;

namespace {

// The child: the program's window on the given top folder, with the program's own exit wiring; it dials peer a and
// says "ESTABLISHED" on its standard output once the call is up, then waits to be ended.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    VontelApplication::setUp(app);
    MessageBoxes::setInterceptor([](const MessageBoxes::Shown& shown) {
        std::fprintf(stdout, "BOX %s\n", qPrintable(shown.text));
        std::fflush(stdout);
    });
    const VontelPaths paths(QString::fromLocal8Bit(argv[2]));
    TSipPhoneForm window(makeKestPhoneFactory(paths), paths);
    window.show();
    ExitSignals::install([&window] { window.ExitProgram(); });
    QTimer poll;
    bool dialled = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!dialled && window.Ui().StatusLogListBox->count() >= 2) {
            dialled = true;
            window.Ui().AddressComboBox->setEditText(PeerA);
            window.Ui().StartCallBtn->click();
        }
        if (window.Ui().Line1Button->text() == QStringLiteral("[x]Linha 1")) {
            std::fprintf(stdout, "ESTABLISHED\n");
            std::fflush(stdout);
            poll.stop();
        }
    });
    poll.start(50);
    return app.exec();
}

} // namespace

class TestE2eFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { consoleA = std::make_unique<PeerConsole>(ConsoleA); }
    void cleanupTestCase() { consoleA.reset(); }
    void cleanup()
    {
        tellPeer(ConsoleA, "/hangup");
        QTest::qWait(300);
    }
    void endedBySignalMidCall_data();
    void endedBySignalMidCall();
};

void TestE2eFaults::endedBySignalMidCall_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("port");
    QTest::addRow("SIGTERM (logout, shutdown)") << int(SIGTERM) << 5351;
    QTest::addRow("SIGINT (Ctrl+C)") << int(SIGINT) << 5353;
    QTest::addRow("SIGKILL, then the next start") << int(SIGKILL) << 5355;
}

// The row gets its end and the recording is complete, with the peer's tone, under its history name; the process
// ends normally.
void TestE2eFaults::endedBySignalMidCall()
{
    QFETCH(int, signal);
    QFETCH(int, port);
    TopFolder folder(port);
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), folder.paths.topFolder()});
    QVERIFY(child.waitForStarted());
    QByteArray output;
    QVERIFY2(QTest::qWaitFor([&] {
                 output += child.readAllStandardOutput();
                 return output.contains("ESTABLISHED") || child.state() == QProcess::NotRunning;
             }, Timeout),
             output.constData());
    QVERIFY2(output.contains("ESTABLISHED"), output.constData());
    QTest::qWait(2500);

    ::kill(pid_t(child.processId()), signal);
    QVERIFY2(child.waitForFinished(Timeout), "the program did not end on the signal");
    QCOMPARE(child.exitStatus(), signal == SIGKILL ? QProcess::CrashExit : QProcess::NormalExit);
    output += child.readAllStandardOutput();
    QVERIFY2(!output.contains("BOX "), output.constData());

    // After a SIGKILL (or a power loss) the next start puts things right: the recording under its history name,
    // whole, and the row's end. A call placed then never touches the old audio.
    std::unique_ptr<PhoneWindow> next;
    if (signal == SIGKILL) {
        tellPeer(ConsoleA, "/hangup");
        next = std::make_unique<PhoneWindow>(folder.paths);
        QTRY_VERIFY2_WITH_TIMEOUT(next->logLine(QStringLiteral("Initialized")) >= 0, qPrintable(next->describe()),
                                  Timeout);
        QVERIFY2(next->logLine(QStringLiteral("Recording recovered")) >= 0, qPrintable(next->describe()));
        next->ui().AddressComboBox->setEditText(PeerA);
        next->ui().StartCallBtn->click();
        QTRY_VERIFY2_WITH_TIMEOUT(next->ui().Line1Button->text() == QStringLiteral("[x]Linha 1"),
                                  qPrintable(next->describe()), Timeout);
        QTest::qWait(1500);
        next->ui().StartCallBtn->click();
        QTRY_VERIFY2_WITH_TIMEOUT(next->logLine(QStringLiteral("Linha: 1. Status: ")) >= 0,
                                  qPrintable(next->describe()), Timeout);
        QVERIFY2(next->boxes.isEmpty(), qPrintable(next->describe()));
        const QList<StoredCall> both = storedCalls(folder.database, HistoryTable::Placed);
        QCOMPARE(both.size(), 2);
        const QString second = folder.paths.placedRecordingBase(both.last().ligacao) + QStringLiteral(".wav");
        QTRY_VERIFY2_WITH_TIMEOUT(recordingProblem(second).isEmpty(), qPrintable(recordingProblem(second)), Timeout);
        QTRY_VERIFY2_WITH_TIMEOUT(RecordingChecksum::matches(second), qPrintable(second), Timeout);
    }

    const QList<StoredCall> rows = storedCalls(folder.database, HistoryTable::Placed);
    QCOMPARE(rows.size(), signal == SIGKILL ? 2 : 1);
    QVERIFY2(!rows.first().fim.isNull(), "the call's row was left without its end");
    const QString recording = folder.paths.placedRecordingBase(rows.first().ligacao) + QStringLiteral(".wav");
    QVERIFY2(recordingProblem(recording).isEmpty(), qPrintable(recordingProblem(recording)));
    // Its checksum came once it was final: after a kill, from the start that mended it.
    QVERIFY2(RecordingChecksum::matches(recording), qPrintable(recording));
    const ToneTools::Samples samples = ToneTools::read(recording);
    QVERIFY2(samples.values.size() > 2 * samples.sampleRate, qPrintable(QString::number(samples.values.size())));
}

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestE2eFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_faults.moc"
