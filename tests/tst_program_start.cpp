// The program's start as the desktop sees it: its arguments, one program per user, and its desktop entry.
#include "app/CommandLine.h"
#include "app/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A HOME and runtime folder of their own, and an engine on 127.0.0.1 at a free port.
struct Session
{
    QTemporaryDir temp;
    QString home() const { return temp.path() + QStringLiteral("/home"); }
    QString runtime() const { return temp.path() + QStringLiteral("/run"); }

    Session()
    {
        QDir().mkpath(home() + QStringLiteral("/tqz"));
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        QFile ini(home() + QStringLiteral("/tqz/vontel.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[VONTEL]\r\nListenPort=%1\r\nActiveNetworkInterface=127.0.0.1\r\n")
                          .arg(probe.localPort())
                          .toLatin1());
    }

    void setUp(QProcess& process) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(VONTEL_PROGRAM));
    }

    // Runs the program to its end; its exit code.
    int run(const QStringList& arguments, QByteArray* output = nullptr) const
    {
        QProcess process;
        setUp(process);
        process.setArguments(arguments);
        process.start();
        if (!process.waitForFinished(60000))
            return -1;
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int placedCalls() const
    {
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("calls"));
            db.setDatabaseName(home() + QStringLiteral("/tqz/vontel/contatos.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QSqlQuery query(db);
            if (db.open() && query.exec(QStringLiteral("SELECT COUNT(*) FROM LIGACOES_REALIZADAS WHERE NUMERO = "
                                                       "'+551130001234'")) &&
                query.next())
                count = query.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("calls"));
        return count;
    }
};

bool listening(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    return socket.waitForConnected(1000);
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished();
}

} // namespace

class TestProgramStart : public QObject
{
    Q_OBJECT

private slots:
    void linksGiveTheAddress_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("address");
        QTest::newRow("sip") << "sip:2001@127.0.0.1:5290" << "sip:2001@127.0.0.1:5290";
        QTest::newRow("sips") << "sips:op@pbx.example" << "sips:op@pbx.example";
        QTest::newRow("SIP capitals") << "SIP:1002@pbx" << "SIP:1002@pbx";
        QTest::newRow("tel") << "tel:1002" << "1002";
        QTest::newRow("tel separators") << "tel:+55-11-(3000).1234" << "+551130001234";
        QTest::newRow("tel encoded") << "tel:%2B55%2011%203000%201234" << "+551130001234";
        QTest::newRow("tel parameters") << "tel:1002;phone-context=pbx.example" << "1002";
        QTest::newRow("callto") << "callto:2001" << "2001";
        QTest::newRow("callto slashes") << "callto://ana@pbx" << "ana@pbx";
        QTest::newRow("empty sip") << "sip:" << "";
        QTest::newRow("web link") << "https://example.com" << "";
        QTest::newRow("bare number") << "1002" << "";
    }

    void linksGiveTheAddress()
    {
        QFETCH(QString, link);
        QFETCH(QString, address);
        QCOMPARE(CommandLine::addressOfLink(link), address);
    }

    void argumentsDecide_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("exitNow");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outputStart");
        QTest::addColumn<QString>("address");
        QTest::newRow("none") << QStringList() << false << 0 << "" << "";
        QTest::newRow("--version") << QStringList{"--version"} << true << 0 << "vontel 1.0.0.5\n" << "";
        QTest::newRow("-v") << QStringList{"-v"} << true << 0 << "vontel 1.0.0.5\n" << "";
        QTest::newRow("--help") << QStringList{"--help"} << true << 0 << "Uso: vontel" << "";
        QTest::newRow("help wins over a link") << QStringList{"tel:1", "-h"} << true << 0 << "Uso: vontel" << "";
        QTest::newRow("link") << QStringList{"tel:1002"} << false << 0 << "" << "1002";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << true << 2 << "vontel: " << "";
        QTest::newRow("two links") << QStringList{"tel:1", "tel:2"} << true << 2 << "vontel: " << "";
        QTest::newRow("not a link") << QStringList{"http://x"} << true << 2 << "vontel: " << "";
    }

    void argumentsDecide()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, exitNow);
        QFETCH(int, exitCode);
        QFETCH(QString, outputStart);
        QFETCH(QString, address);
        const CommandLine command = CommandLine::parse(QStringList{QStringLiteral("vontel")} + arguments);
        QCOMPARE(command.exitNow, exitNow);
        QCOMPARE(command.exitCode, exitCode);
        QCOMPARE(command.output.isEmpty(), outputStart.isEmpty());
        QVERIFY2(outputStart.isEmpty() || command.output.startsWith(outputStart), qPrintable(command.output));
        QCOMPARE(command.address, address);
    }

    // The real program, with no display at all: it prints, ends with 0 and makes nothing below HOME.
    void helpAndVersionTouchNothing()
    {
        Session session;
        QFile::remove(session.home() + QStringLiteral("/tqz/vontel.ini"));
        QDir().rmdir(session.home() + QStringLiteral("/tqz"));
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
            QProcess process;
            session.setUp(process);
            QProcessEnvironment env = process.processEnvironment();
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
            process.setProcessEnvironment(env);
            process.setArguments({option});
            process.start();
            QVERIFY(process.waitForFinished(30000));
            QCOMPARE(process.exitCode(), 0);
            QVERIFY(!process.readAllStandardOutput().isEmpty());
        }
        QCOMPARE(QDir(session.home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QCOMPARE(QDir(session.runtime()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // A second start hands its link to the running program and ends with 0; the running one dials it. After the
    // running program is killed, its lock and socket stop nothing.
    void secondStartHandsOverAndEnds()
    {
        Session session;
        const QString socket = session.runtime() + QStringLiteral("/vontel.socket");
        QProcess first;
        session.setUp(first);
        first.start();
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(listening(socket), 30000);

        QCOMPARE(session.run({QStringLiteral("tel:+55%2011%203000-1234")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(session.placedCalls(), 1, 30000);
        QCOMPARE(session.run({}), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(session.placedCalls(), 1);

        first.kill();
        first.waitForFinished();
        QVERIFY(QFile::exists(socket));
        QProcess next;
        session.setUp(next);
        next.start();
        QVERIFY(next.waitForStarted());
        // The dead program's socket refuses connections; the next start replaces it.
        QVERIFY(!listening(socket));
        QTRY_VERIFY_WITH_TIMEOUT(listening(socket), 30000);
        QCOMPARE(session.run({}), 0);
        QCOMPARE(next.state(), QProcess::Running);
        stop(next);
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
    }

    // Widget-free: a socket file left by a crash is removed, and a request reaches the first holder.
    void staleSocketNeverBlocks()
    {
        QTemporaryDir temp;
        const QString folder = temp.path() + QStringLiteral("/run");
        SingleInstance first(folder);
        {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            const QByteArray path = first.socketPath().toLocal8Bit();
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        }
        QCOMPARE(first.claim(QString()), SingleInstance::Role::First);
        QSignalSpy requested(&first, &SingleInstance::requested);

        // The later start runs in a process of its own, as it does in use.
        QProcess later;
        later.setProgram(QStringLiteral(VONTEL_PROGRAM));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), temp.path());
        later.setProcessEnvironment(env);
        later.setArguments({QStringLiteral("callto:ana@pbx")});
        later.start();
        QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 30000);
        QCOMPARE(requested.first().first().toString(), QStringLiteral("ana@pbx"));
        // It may have ended while the request was being served.
        QVERIFY(later.state() == QProcess::NotRunning || later.waitForFinished(30000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        QVERIFY(!QFile::exists(temp.path() + QStringLiteral("/tqz")));
    }

    void desktopEntryIsValid()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (scripts/install-deps --tests)");
        const QString entry = QStringLiteral(VONTEL_SOURCE_DIR "/app/resources/vontel.desktop");
        QProcess process;
        process.start(validator, {entry});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardOutput().constData());
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.contains("Exec=vontel %u"));
        QVERIFY(lines.contains("MimeType=x-scheme-handler/sip;x-scheme-handler/tel;x-scheme-handler/callto;"));
    }
};

QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_program_start.moc"
