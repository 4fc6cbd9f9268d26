// A database server that hangs (frozen with SIGSTOP) while the window writes a call's end: the GUI thread waits on
// the statement, and the SIP engine it drives must still answer callers meanwhile. And one that is stopped while
// a call is made and started again later: nothing of the call is lost. The real window on the real engine, against
// the tests' own throw-away PostgreSQL; the SQLite run has nothing to freeze or stop and is skipped.
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "core/LocalFiles.h"
#include "data/StatementWatchdog.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "engine/linphone/EngineFactory.h"
#include "telephony/TIncomingCallForm.h"
#include "tests/data/DataTestBackend.h"
#include "tests/engine/EnginePhone.h"
#include "tests/engine/ToneTools.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

namespace {

constexpr int Timeout = 30000;
constexpr int WindowPort = 5357;

// The fixture's server and every process it started.
QList<pid_t> serverProcesses()
{
    const QString work = DataTestBackend::fixtureValue("work");
    QFile pidFile(work + QStringLiteral("/data/postmaster.pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return {};
    const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
    // A pid of 0 or 1 would signal this test's own process group, or init: never.
    if (postmaster <= 1)
        return {};
    QList<pid_t> pids{postmaster};
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the parent follows the name's closing parenthesis.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && pid_t(fields.at(1).toInt()) == postmaster)
            pids.append(pid_t(entry.toInt()));
    }
    return pids;
}

void signalAll(const QList<pid_t>& pids, int signal)
{
    for (const pid_t pid : pids) {
        if (pid > 1)
            ::kill(pid, signal);
    }
}

// An INVITE from a caller that only listens for the answer's first line.
QByteArray invite(quint16 fromPort)
{
    const QByteArray from = "127.0.0.1:" + QByteArray::number(fromPort);
    const QByteArray to = "127.0.0.1:" + QByteArray::number(WindowPort);
    return "INVITE sip:op1@" + to + " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP " + from + ";branch=z9hG4bKhang1\r\n"
           "Max-Forwards: 70\r\n"
           "From: <sip:caller@" + from + ">;tag=hang1\r\n"
           "To: <sip:op1@" + to + ">\r\n"
           "Call-ID: hang1@127.0.0.1\r\n"
           "CSeq: 1 INVITE\r\n"
           "Contact: <sip:caller@" + from + ">\r\n"
           "Content-Length: 0\r\n\r\n";
}

} // namespace

// A top folder whose database is the fixture's PostgreSQL, whose engine listens on `port`, with login op1.
void prepareTopFolder(const VontelPaths& paths, const DataTestBackend::Database& database, int port)
{
    QFile ini(paths.databaseIniFile());
    if (ini.open(QIODevice::WriteOnly))
        ini.write(DataTestBackend::iniText(database.settings));
    ini.close();
    LocalFiles::writeLine(paths.serverNameFile(), database.server);
    QFile config(paths.configFile());
    if (config.open(QIODevice::WriteOnly))
        config.write(QByteArray("[VONTEL]\nListenPort=") + QByteArray::number(port) + "\nRegUser=op1\n"
                     "ActiveNetworkInterface=127.0.0.1\n");
}

// The far end answers every call on its own.
void answerEveryCall(EnginePhone& peer)
{
    QObject::connect(peer.engine.get(), &IKestPhone::OnIncomingCall, peer.engine.get(), [&peer](const QString&, int lineId) {
        peer->SetCurrentLine(lineId);
        peer->AnswerCall();
    });
}

class TestDataDatabaseHang : public QObject
{
    Q_OBJECT

private slots:
    void sipIsAnsweredWhileTheDatabaseHangs();
    void callWhileTheServerIsDownIsWrittenWhenItIsBack();
    void aFrozenServerIsGivenUpOn();
};

void TestDataDatabaseHang::sipIsAnsweredWhileTheDatabaseHangs()
{
    if (!DataTestBackend::isPostgreSql())
        QSKIP("only a database server can hang");
    QTemporaryDir temp;
    const VontelPaths paths(temp.path() + QStringLiteral("/tqz"));
    QDir().mkpath(paths.topFolder());
    const DataTestBackend::Database database = DataTestBackend::prepare(paths.topFolder());
    prepareTopFolder(paths, database, WindowPort);

    EnginePhone peer(QStringLiteral("peer"), 5358, 24800);
    answerEveryCall(peer);
    MessageBoxes::setInterceptor([](const MessageBoxes::Shown&) {});
    TSipPhoneForm window(makeKestPhoneFactory(paths), paths);
    // Whatever rings in the window meanwhile is refused: this test is about the answer on the wire.
    QTimer refuser;
    QObject::connect(&refuser, &QTimer::timeout, [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<TIncomingCallForm*>(widget); dialog && dialog->isVisible())
                dialog->reject();
        }
    });
    refuser.start(50);
    QTRY_VERIFY_WITH_TIMEOUT(window.Ui().StatusLogListBox->count() >= 2, Timeout);

    window.Ui().AddressComboBox->setEditText(peer.uri());
    window.Ui().StartCallBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.Ui().Line1Button->text(), QStringLiteral("[x]Linha 1"), Timeout);
    QTest::qWait(500);

    // The server freezes; the operator hangs up, and the window's end-of-call write waits on it. Meanwhile a caller
    // sends an INVITE and waits for any answer; after a while the server thaws.
    const QList<pid_t> server = serverProcesses();
    QVERIFY(server.size() >= 2);
    signalAll(server, SIGSTOP);
    std::atomic<qint64> answeredAfter{-1};
    QByteArray answer;
    std::thread caller([&] {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 5359);
        QThread::msleep(800);
        QElapsedTimer clock;
        clock.start();
        socket.writeDatagram(invite(5359), QHostAddress::LocalHost, WindowPort);
        while (clock.elapsed() < 6000 && answeredAfter < 0) {
            if (socket.waitForReadyRead(100) && socket.hasPendingDatagrams()) {
                QByteArray datagram(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(datagram.data(), datagram.size());
                answer = datagram.left(datagram.indexOf('\r'));
                answeredAfter = clock.elapsed();
            }
        }
        QThread::msleep(1000);
        signalAll(server, SIGCONT);
    });
    window.Ui().StartCallBtn->click();
    QTest::qWait(8000);
    caller.join();
    signalAll(server, SIGCONT);

    QVERIFY2(answeredAfter >= 0, "no answer to the INVITE while the database hung");
    QVERIFY2(answer.startsWith("SIP/2.0 1") || answer.startsWith("SIP/2.0 4"), answer.constData());
    QVERIFY2(answeredAfter < 2000, qPrintable(QString::number(answeredAfter)));
    // The call's end reaches its row once the server is back.
    QTRY_VERIFY_WITH_TIMEOUT(!DataTestBackend::storedCalls(database, HistoryTable::Placed).value(0).fim.isNull(),
                             Timeout);
    MessageBoxes::setInterceptor({});
}

// The server is stopped when a call is placed: the operator sees the error once, the call is recorded, and when the
// server runs again the row is written with the call's time and end and the recording takes its history name.
void TestDataDatabaseHang::callWhileTheServerIsDownIsWrittenWhenItIsBack()
{
    if (!DataTestBackend::isPostgreSql())
        QSKIP("only a database server can be stopped");
    QTemporaryDir temp;
    const VontelPaths paths(temp.path() + QStringLiteral("/tqz"));
    QDir().mkpath(paths.topFolder());
    const DataTestBackend::Database database = DataTestBackend::prepare(paths.topFolder());
    prepareTopFolder(paths, database, 5360);
    const QString tone = temp.filePath(QStringLiteral("tone.wav"));
    QVERIFY(ToneTools::writeTone(tone, 1000, 30));
    EnginePhone peer(QStringLiteral("peer"), 5361, 25000, tone);
    answerEveryCall(peer);
    QStringList errors;
    MessageBoxes::setInterceptor([&errors](const MessageBoxes::Shown& shown) { errors.append(shown.text); });
    TSipPhoneForm window(makeKestPhoneFactory(paths), paths);
    QTRY_VERIFY_WITH_TIMEOUT(window.Ui().StatusLogListBox->count() >= 2, Timeout);

    const auto restart = qScopeGuard([] { DataTestBackend::serverControl(true); });
    QVERIFY(DataTestBackend::serverControl(false));
    const QDateTime dialled = QDateTime::currentDateTime();
    window.Ui().AddressComboBox->setEditText(peer.uri());
    window.Ui().StartCallBtn->click();
    QCOMPARE(errors.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(window.Ui().Line1Button->text(), QStringLiteral("[x]Linha 1"), Timeout);
    QTest::qWait(2500);
    window.Ui().StartCallBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.Ui().Line1Button->text(), QStringLiteral("Linha 1"), Timeout);
    QTest::qWait(1000);

    QVERIFY(DataTestBackend::serverControl(true));
    window.Calls().WritePendingRows();
    const QList<DataTestBackend::StoredCall> rows = DataTestBackend::storedCalls(database, HistoryTable::Placed);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().numero, peer.uri());
    QVERIFY(!rows.first().fim.isNull());
    QVERIFY(qAbs(SqlDialect::readDateTime(rows.first().dataHora).secsTo(dialled)) <= 2);
    const ToneTools::Samples recording = ToneTools::read(paths.placedRecordingBase(rows.first().ligacao) + QStringLiteral(".wav"));
    QVERIFY2(recording.error.isEmpty(), qPrintable(recording.error));
    QVERIFY2(ToneTools::toneAmplitude(recording, 1000) > 800, qPrintable(QString::number(ToneTools::toneAmplitude(recording, 1000))));
    QCOMPARE(errors.size(), 1);
    MessageBoxes::setInterceptor({});
}

// A statement on a server that froze mid-way comes back, failed, after the watchdog's time instead of whenever the
// server wakes; the connection is found dead, and the next statement, the server awake again, works.
void TestDataDatabaseHang::aFrozenServerIsGivenUpOn()
{
    if (!DataTestBackend::isPostgreSql())
        QSKIP("only a database server can freeze");
    QTemporaryDir temp;
    const DataTestBackend::Database database = DataTestBackend::prepare(temp.path());
    TDatabaseConnection connection(database.settings);
    QString error;
    QVERIFY2(connection.connectTo(database.server, database.settings.password, &error), qPrintable(error));
    THistoryQuery list(connection, HistoryTable::Placed);
    list.setLogin(QStringLiteral("op1"));
    QVERIFY2(list.open(&error), qPrintable(error));

    const int watchdogBefore = StatementWatchdog::defaultSeconds();
    StatementWatchdog::setDefaultSeconds(2);
    const auto restore = qScopeGuard([watchdogBefore] { StatementWatchdog::setDefaultSeconds(watchdogBefore); });
    const QList<pid_t> server = serverProcesses();
    QVERIFY(server.size() >= 2);
    signalAll(server, SIGSTOP);
    std::thread thaw([&server] {
        QThread::msleep(12000);
        signalAll(server, SIGCONT);
    });
    QElapsedTimer clock;
    clock.start();
    const bool opened = list.open(&error);
    const qint64 waited = clock.elapsed();
    thaw.join();

    QVERIFY(!opened);
    QVERIFY2(waited < 8000, qPrintable(QStringLiteral("waited %1 ms").arg(waited)));
    QVERIFY(StatementWatchdog::firedCount() > 0);
    QVERIFY2(list.open(&error), qPrintable(error));
}

QTEST_MAIN(TestDataDatabaseHang)
#include "tst_data_database_hang.moc"
