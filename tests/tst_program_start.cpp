// The program's start as the desktop sees it: its arguments, one program per user, and its desktop entry.
#include "app/CommandLine.h"
#include "app/ControlClient.h"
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
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A HOME and runtime folder of their own, and an engine on 127.0.0.1 at a free port.
struct Session
{
    // The folder and all below it are deleted with the Session, so a program started in it has to
    // be ended before that. The paths of home and runtime are derived from it, and two sessions
    // never share a lock, a socket or a database.
    QTemporaryDir temp;
    QString home() const { return temp.path() + QStringLiteral("/home"); }
    QString runtime() const { return temp.path() + QStringLiteral("/run"); }

    Session()
    {
        QDir().mkpath(home() + QStringLiteral("/tqz"));
        QDir().mkpath(runtime());
        // The XDG rules want the runtime folder open to its owner alone, so the program finds it
        // as it would on a real desktop.
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QUdpSocket probe;
        // Port 0 lets the system choose a free port. The number is read while the probe still
        // holds it, and the port is released when the constructor ends, ready for the program.
        probe.bind(QHostAddress::LocalHost, 0);
        // With this file the program uses the loopback address and the chosen port, so tests do
        // not meet another SIP program on this machine or reach the network.
        QFile ini(home() + QStringLiteral("/tqz/vontel.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QStringLiteral("[VONTEL]\r\nListenPort=%1\r\nActiveNetworkInterface=127.0.0.1\r\n")
                          .arg(probe.localPort())
                          .toLatin1());
    }

    // To be called before the process is started, as a running one keeps its old environment. It
    // copies the caller's environment and replaces only what ties the program to the real user:
    // home, runtime folder and display.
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
        // A result of -1 stands for a program that ran over 60 seconds or crashed; it cannot be
        // taken for an exit code, as those are never negative. On a timeout the QProcess
        // destructor kills the program, so it does not outlive the call.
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

    // Counts the test number's calls straight from the running program's database. It gives -1
    // while the file or the table cannot be read, so a caller who polls can tell "not there yet"
    // from "no call".
    int placedCalls() const
    {
        int count = -1;
        {
            // The connection and the query live in a block of their own because removeDatabase
            // must come after both are gone: Qt warns about a connection still in use, and queries
            // on it stop working.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("calls"));
            db.setDatabaseName(home() + QStringLiteral("/tqz/vontel/contatos.db"));
            // Opened for reading only, SQLite fails on a missing file where it would otherwise
            // create an empty one in the program's place.
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QSqlQuery query(db);
            // The chain stops at the first step that fails and leaves the count at -1.
            if (db.open() && query.exec(QStringLiteral("SELECT COUNT(*) FROM LIGACOES_REALIZADAS WHERE NUMERO = "
                                                       "'+551130001234'")) &&
                query.next())
                count = query.value(0).toInt();
        }
        // Frees the name "calls", so that the next poll can add it again.
        QSqlDatabase::removeDatabase(QStringLiteral("calls"));
        return count;
    }
};

// Tells only whether something accepts connections at the path. No line is sent, and a socket file
// without a listener counts as not listening. The wait blocks, so it suits a server in another
// process, not one in this test's event loop.
bool listening(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    return socket.waitForConnected(1000);
}

// One line through the bare client, as user `uid` when given (the test then runs as root); the reply line, or what
// went wrong.
QByteArray sendLine(const QString& socketPath, const QByteArray& line, int uid = -1)
{
    QProcess peer;
    // fromLatin1 maps each byte to one character, so the line keeps its length and its control
    // characters, such as a trailing carriage return.
    QStringList arguments{QStringLiteral(VONTEL_CONTROL_PEER), socketPath, QString::fromLatin1(line)};
    // For another user the client is started through setpriv, which drops user, group and extra
    // groups before it runs the rest. The "--" ends setpriv's own options, so the client's path
    // and arguments follow untouched.
    if (uid >= 0)
        arguments = QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                                QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                    arguments;
    // Without a uid, takeFirst() takes the client's path off the list and uses it as the program.
    // The list is passed by reference, so start() sees it with only the socket and the line left.
    peer.start(uid >= 0 ? QStringLiteral("setpriv") : arguments.takeFirst(), arguments);
    // The server answers from this test's own event loop: wait without blocking it.
    if (!QTest::qWaitFor([&] { return peer.state() == QProcess::NotRunning; }, 30000))
        return "<no end>";
    const QByteArray reply = peer.readAllStandardOutput().trimmed();
    // An empty reply is replaced by the exit code and the error output, so a failed comparison
    // shows what happened to the client.
    return reply.isEmpty() ? "<exit " + QByteArray::number(peer.exitCode()) + "> " + peer.readAllStandardError()
                           : reply;
}

// A first program's socket in a folder of its own, whose commands are recorded and answered "ok".
struct ControlServer
{
    // The order of the members matters: the folder's path comes from temp and the instance from
    // the folder. They are destroyed in reverse, so the instance is gone before its folder is
    // deleted.
    QTemporaryDir temp;
    QString folder = temp.path() + QStringLiteral("/run");
    SingleInstance instance{folder};
    // What reached the command handler and what was passed on as an address are kept apart, so a
    // test can prove that a request took one way and not the other.
    QStringList commands;
    QStringList dialled;

    ControlServer()
    {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An empty address claims the place without asking for a dial. From here on the instance
        // answers requests, but only while this thread's event loop runs.
        instance.claim(QString());
        // The handler notes the words of the request before it answers. Only a status request gets
        // a text, "[]", so a test sees both reply forms: "ok" and "ok []".
        instance.setCommandHandler([this](const ControlProtocol::Request& request) {
            commands.append(request.words());
            return ControlProtocol::Reply::ok(
                request.command == ControlProtocol::Request::Command::Status ? QStringLiteral("[]") : QString());
        });
        // The connection has no receiver object to end it. It needs none: the sender is a member
        // and is destroyed with the struct the lambda points to.
        QObject::connect(&instance, &SingleInstance::requested,
                         [this](const QString& address) { dialled.append(address); });
    }
};

void stop(QProcess& process)
{
    // terminate() asks the program to end and gives it 30 seconds to do so in order; kill() is the
    // last resort. The second wait collects a killed process and returns at once if it has already
    // ended.
    process.terminate();
    if (!process.waitForFinished(30000))
        process.kill();
    process.waitForFinished();
}

} // namespace

// These tests need no window. Where the program itself matters, it is run as a separate process in
// a folder of its own; the parsing and the socket are tested within this process.
class TestProgramStart : public QObject
{
    Q_OBJECT

private slots:
    void linksGiveTheAddress_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("address");
        // SIP links stay whole, scheme and case included, while tel and callto links lose their
        // scheme.
        QTest::newRow("sip") << "sip:2001@127.0.0.1:5290" << "sip:2001@127.0.0.1:5290";
        QTest::newRow("sips") << "sips:op@pbx.example" << "sips:op@pbx.example";
        QTest::newRow("SIP capitals") << "SIP:1002@pbx" << "SIP:1002@pbx";
        QTest::newRow("tel") << "tel:1002" << "1002";
        // The separators are dropped and the leading plus is kept: "+55-11-(3000).1234" becomes
        // "+551130001234".
        QTest::newRow("tel separators") << "tel:+55-11-(3000).1234" << "+551130001234";
        // The escapes are decoded before the separators are dropped: %2B gives the plus, and each
        // %20 a blank that then disappears. Done the other way round, the blanks would stay in the
        // number.
        QTest::newRow("tel encoded") << "tel:%2B55%2011%203000%201234" << "+551130001234";
        // Everything from the first semicolon is left out, so the context is not dialled.
        QTest::newRow("tel parameters") << "tel:1002;phone-context=pbx.example" << "1002";
        QTest::newRow("callto") << "callto:2001" << "2001";
        QTest::newRow("callto slashes") << "callto://ana@pbx" << "ana@pbx";
        // An empty result means "no address". It stands for a link with nothing behind its scheme,
        // for a foreign scheme and for a bare number without one.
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
        // With exitNow the program prints its output and ends with the exit code; without it the
        // start goes on. In these rows the code is 0 for help and version and 2 for arguments that
        // cannot be used.
        QTest::addColumn<bool>("exitNow");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("outputStart");
        QTest::addColumn<QString>("address");
        // The command's words on the wire; empty when the arguments give none.
        QTest::addColumn<QString>("control");
        QTest::newRow("none") << QStringList() << false << 0 << ""
                              << ""
                              << "";
        QTest::newRow("--version") << QStringList{"--version"} << true << 0 << "vontel 1.0.0.5\n"
                                   << ""
                                   << "";
        QTest::newRow("-v") << QStringList{"-v"} << true << 0 << "vontel 1.0.0.5\n"
                            << ""
                            << "";
        QTest::newRow("--help") << QStringList{"--help"} << true << 0 << "Uso: vontel"
                                << ""
                                << "";
        // The help is given whatever else is on the line, so the link beside it is not dialled.
        QTest::newRow("help wins over a link") << QStringList{"tel:1", "-h"} << true << 0 << "Uso: vontel"
                                               << ""
                                               << "";
        QTest::newRow("link") << QStringList{"tel:1002"} << false << 0 << ""
                              << "1002"
                              << "";
        // Only the beginning of an error is compared where the wording after "vontel: " is not the
        // point of the row.
        QTest::newRow("unknown option") << QStringList{"--bogus"} << true << 2 << "vontel: "
                                        << ""
                                        << "";
        QTest::newRow("two links") << QStringList{"tel:1", "tel:2"} << true << 2 << "vontel: "
                                   << ""
                                   << "";
        QTest::newRow("not a link") << QStringList{"http://x"} << true << 2 << "vontel: "
                                    << ""
                                    << "";
        QTest::newRow("--answer") << QStringList{"--answer"} << false << 0 << ""
                                  << ""
                                  << "answer";
        QTest::newRow("--refuse") << QStringList{"--refuse"} << false << 0 << ""
                                  << ""
                                  << "refuse";
        QTest::newRow("--hangup") << QStringList{"--hangup"} << false << 0 << ""
                                  << ""
                                  << "hangup";
        QTest::newRow("--hold") << QStringList{"--hold"} << false << 0 << ""
                                << ""
                                << "hold";
        QTest::newRow("--status") << QStringList{"--status"} << false << 0 << ""
                                  << ""
                                  << "status";
        // The value may follow as a word of its own or after an equals sign; both forms end as the
        // same two words.
        QTest::newRow("--dnd on") << QStringList{"--dnd", "on"} << false << 0 << ""
                                  << ""
                                  << "dnd on";
        QTest::newRow("--dnd=off") << QStringList{"--dnd=off"} << false << 0 << ""
                                   << ""
                                   << "dnd off";
        QTest::newRow("--dnd other") << QStringList{"--dnd", "sim"} << true << 2 << "vontel: --dnd"
                                     << ""
                                     << "";
        // A repeated option is refused even though each value alone is valid: there is no rule
        // that the last one wins.
        QTest::newRow("--dnd twice") << QStringList{"--dnd=on", "--dnd=off"} << true << 2 << "vontel: --dnd"
                                     << ""
                                     << "";
        QTest::newRow("--mask on") << QStringList{"--mask", "on"} << false << 0 << ""
                                   << ""
                                   << "mask on";
        QTest::newRow("--mask=off") << QStringList{"--mask=off"} << false << 0 << ""
                                    << ""
                                    << "mask off";
        QTest::newRow("--mask other") << QStringList{"--mask", "sim"} << true << 2 << "vontel: --mask pede on ou off"
                                      << ""
                                      << "";
        // One start carries at most one command, whether or not the command takes a value.
        QTest::newRow("--mask and --hold") << QStringList{"--mask=on", "--hold"} << true << 2 << "vontel: um comando"
                                           << ""
                                           << "";
        QTest::newRow("--dnd alone") << QStringList{"--dnd"} << true << 2 << "vontel: "
                                     << ""
                                     << "";
        QTest::newRow("two commands") << QStringList{"--answer", "--hold"} << true << 2 << "vontel: um comando"
                                      << ""
                                      << "";
        // A command and a link exclude each other as well: a start either controls a call or
        // places one.
        QTest::newRow("command and link") << QStringList{"--status", "tel:1"} << true << 2 << "vontel: um comando"
                                          << ""
                                          << "";
    }

    void argumentsDecide()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, exitNow);
        QFETCH(int, exitCode);
        QFETCH(QString, outputStart);
        QFETCH(QString, address);
        QFETCH(QString, control);
        // The parser expects the program's name first, as in a process's own argument list, so it
        // is put in front here.
        const CommandLine command = CommandLine::parse(QStringList{QStringLiteral("vontel")} + arguments);
        QCOMPARE(command.control ? command.control->words() : QString(), control);
        QCOMPARE(command.exitNow, exitNow);
        QCOMPARE(command.exitCode, exitCode);
        // Both must be empty or both filled. The check below cannot see unwanted output in the
        // rows that expect none, as it passes for an empty start.
        QCOMPARE(command.output.isEmpty(), outputStart.isEmpty());
        QVERIFY2(outputStart.isEmpty() || command.output.startsWith(outputStart), qPrintable(command.output));
        QCOMPARE(command.address, address);
    }

    // The real program, with no display at all: it prints, ends with 0 and makes nothing below HOME.
    void helpAndVersionTouchNothing()
    {
        Session session;
        // The file has to go first, because rmdir removes only an empty folder. After this the
        // home folder holds nothing, and whatever is found later was made by the program.
        QFile::remove(session.home() + QStringLiteral("/tqz/vontel.ini"));
        QDir().rmdir(session.home() + QStringLiteral("/tqz"));
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
            QProcess process;
            session.setUp(process);
            QProcessEnvironment env = process.processEnvironment();
            // With no platform plugin and no display named, a graphical start would fail, so an
            // exit code of 0 shows that the options are handled before one is tried.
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
        // Hidden entries are listed too, as settings and caches usually go to folders whose names
        // begin with a dot.
        QCOMPARE(QDir(session.home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        // The runtime folder is empty as well: printing the help takes no lock and opens no
        // socket.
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
        // The first program counts as running only when its socket answers. Without this wait the
        // second start could come too early and become the first itself.
        QTRY_VERIFY_WITH_TIMEOUT(listening(socket), 30000);

        // The link decodes to "+55 11 3000-1234" and is dialled as +551130001234, the number
        // placedCalls() looks for.
        QCOMPARE(session.run({QStringLiteral("tel:+55%2011%203000-1234")}), 0);
        // The other process dials and stores the call in its own time, so the count is polled;
        // until the row is there it may be -1 or 0.
        QTRY_COMPARE_WITH_TIMEOUT(session.placedCalls(), 1, 30000);
        // A start without a link is handed over too and ends with 0, but it places no call: the
        // count stays at 1.
        QCOMPARE(session.run({}), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(session.placedCalls(), 1);

        // A killed process cannot clean up, so its socket file stays behind, as it does after a
        // crash.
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
        // The new program has taken the dead one's place: a further start reaches it and ends, and
        // it keeps running.
        QCOMPARE(session.run({}), 0);
        QCOMPARE(next.state(), QProcess::Running);
        stop(next);
        // QProcess reports a process ended by an unhandled signal as crashed, so a normal exit
        // shows that the program handles the terminate request and shuts down by itself.
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
    }

    // Widget-free: a socket file left by a crash is removed, and a request reaches the first holder.
    void staleSocketNeverBlocks()
    {
        QTemporaryDir temp;
        const QString folder = temp.path() + QStringLiteral("/run");
        // Made before the folder exists: the object is needed here for its socket path, and
        // claim() comes only after the stale file is in place.
        SingleInstance first(folder);
        {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // bind() creates the socket file and closing the descriptor does not remove it. What
            // stays is a file that nobody listens on, just as a crash leaves it.
            const QByteArray path = first.socketPath().toLocal8Bit();
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path field is a short array of fixed size; qstrncpy cuts a longer path and still
            // ends it with a zero byte.
            qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
        }
        QCOMPARE(first.claim(QString()), SingleInstance::Role::First);
        QSignalSpy requested(&first, &SingleInstance::requested);

        // The later start runs in a process of its own, as it does in use.
        QProcess later;
        // The later start shares the runtime folder, so that it finds the first holder, but gets a
        // home of its own in which its traces would show.
        later.setProgram(QStringLiteral(VONTEL_PROGRAM));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), temp.path());
        later.setProcessEnvironment(env);
        later.setArguments({QStringLiteral("callto:ana@pbx")});
        later.start();
        // The macro keeps this thread's event loop running, and the first holder answers from that
        // loop. A blocking wait for the process at this point would leave its request unserved.
        QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 30000);
        QCOMPARE(requested.first().first().toString(), QStringLiteral("ana@pbx"));
        // It may have ended while the request was being served.
        QVERIFY(later.state() == QProcess::NotRunning || later.waitForFinished(30000));
        QCOMPARE(later.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.exitCode(), 0);
        // A start that only hands over its link makes no data folder.
        QVERIFY(!QFile::exists(temp.path() + QStringLiteral("/tqz")));
    }

    void controlWords_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("valid");
        // The nine valid forms come first. All other rows are refused, as the words must match
        // exactly in case, number and single blanks.
        QTest::newRow("answer") << "answer" << true;
        QTest::newRow("refuse") << "refuse" << true;
        QTest::newRow("hangup") << "hangup" << true;
        QTest::newRow("hold") << "hold" << true;
        QTest::newRow("status") << "status" << true;
        QTest::newRow("dnd on") << "dnd on" << true;
        QTest::newRow("dnd off") << "dnd off" << true;
        QTest::newRow("mask on") << "mask on" << true;
        QTest::newRow("mask off") << "mask off" << true;
        QTest::newRow("mask alone") << "mask" << false;
        QTest::newRow("capitals") << "Answer" << false;
        QTest::newRow("trailing blank") << "answer " << false;
        QTest::newRow("two blanks") << "dnd  on" << false;
        QTest::newRow("extra word") << "status now" << false;
        QTest::newRow("dnd alone") << "dnd" << false;
        QTest::newRow("dnd other") << "dnd yes" << false;
        // There is no command for dialling: an address travels as a bare line without the command
        // prefix.
        QTest::newRow("dial") << "dial 2001" << false;
        QTest::newRow("empty") << "" << false;
    }

    void controlWords()
    {
        QFETCH(QString, words);
        QFETCH(bool, valid);
        const std::optional<ControlProtocol::Request> request = ControlProtocol::parseWords(words);
        // A valid request must give back the words it was read from, so what the client writes is
        // what the server reads. Invalid words give no request at all, hence the guard before it
        // is used.
        QCOMPARE(request.has_value(), valid);
        if (request)
            QCOMPARE(request->words(), words);
    }

    void repliesAreOneLine()
    {
        using ControlProtocol::Reply;
        QCOMPARE(Reply::ok().line(), QByteArray("ok\n"));
        // A line feed ends a reply, so one inside the text becomes a blank; otherwise the reader
        // would get only "linha 1".
        QCOMPARE(Reply::error(QStringLiteral("linha 1\nlinha 2")).line(), QByteArray("erro linha 1 linha 2\n"));
        QVERIFY(Reply::fromLine("ok [1]\n").done);
        QCOMPARE(Reply::fromLine("ok [1]\n").text, QStringLiteral("[1]"));
        QVERIFY(!Reply::fromLine("erro nenhuma chamada tocando\n").done);
        QCOMPARE(Reply::fromLine("erro nenhuma chamada tocando\n").text, QStringLiteral("nenhuma chamada tocando"));
        // The first word must be exactly "ok": a longer word that begins with it is no success.
        QVERIFY(!Reply::fromLine("okay\n").done);
        // An empty line, as left by a connection that closed without a reply, counts as a failure.
        QVERIFY(!Reply::fromLine("").done);
    }

    // Each request line against the socket: an address is dialled as before, a command reaches the handler, and
    // whatever is malformed or too long is refused without effect. A command is never dialled.
    void socketRequests_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QStringList>("dialled");
        const QStringList none;
        QTest::newRow("address") << QByteArray("sip:2001@pbx") << QByteArray("ok") << none
                                 << QStringList{"sip:2001@pbx"};
        // An empty line is a request too: it arrives as one empty address, which differs from a
        // list with no entry.
        QTest::newRow("show the window") << QByteArray() << QByteArray("ok") << none << QStringList{""};
        QTest::newRow("status") << QByteArray("VONTEL/1 status") << QByteArray("ok []") << QStringList{"status"}
                                << none;
        QTest::newRow("dnd on") << QByteArray("VONTEL/1 dnd on") << QByteArray("ok") << QStringList{"dnd on"} << none;
        // A carriage return before the line end is dropped, so "hold\r" is still read as "hold".
        QTest::newRow("carriage return") << QByteArray("VONTEL/1 hold\r") << QByteArray("ok") << QStringList{"hold"}
                                         << none;
        QTest::newRow("unknown command") << QByteArray("VONTEL/1 dial 2001") << QByteArray("erro pedido malformado")
                                         << none << none;
        QTest::newRow("no command") << QByteArray("VONTEL/1") << QByteArray("erro pedido malformado") << none << none;
        // A line with another version number is recognised as a command and refused. It must not
        // fall through to the dialler as an address.
        QTest::newRow("other version") << QByteArray("VONTEL/2 answer") << QByteArray("erro pedido malformado") << none
                                       << none;
        // The prefix counts only in capitals; in lower case the line is an address like any other.
        QTest::newRow("lower-case prefix")
            << QByteArray("vontel/1 answer") << QByteArray("ok") << none << QStringList{"vontel/1 answer"};
        QTest::newRow("command over 4 KiB") << QByteArray("VONTEL/1 status " + QByteArray(5000, 'a'))
                                            << QByteArray("erro pedido longo demais") << none << none;
        // The two address rows mark the limit: 4096 characters are refused and 4095 are accepted
        // and arrive whole. The limit applies before the content is looked at, so an address and a
        // command get the same error.
        QTest::newRow("address over 4 KiB")
            << QByteArray(4096, '1') << QByteArray("erro pedido longo demais") << none << none;
        QTest::newRow("address at 4 KiB")
            << QByteArray(4095, '1') << QByteArray("ok") << none << QStringList{QString(4095, QLatin1Char('1'))};
    }

    void socketRequests()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, dialled);
        // A new server for each row keeps both lists empty at the start, so they show only what
        // this line caused.
        ControlServer server;
        QCOMPARE(sendLine(server.instance.socketPath(), line), reply);
        QCOMPARE(server.commands, commands);
        QCOMPARE(server.dialled, dialled);
    }

    // Another user is refused by the peer's credentials even when the folder and the socket let him in, and said
    // once however often he tries; the operator's own requests go on.
    void otherUsersAreRefused()
    {
        // Only root may start a process as another user.
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user (setpriv); CI runs as root");
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty(), "setpriv is missing");
        ControlServer server;
        QSignalSpy refused(&server.instance, &SingleInstance::peerRefused);
        const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                                            QFile::ExeOther;
        // The outer folder, the runtime folder and the socket are all opened to everyone. If one
        // stayed closed, the system would refuse the connection itself and the check of the user
        // would never be reached.
        QVERIFY(QFile::setPermissions(server.temp.path(), everyone));
        QVERIFY(QFile::setPermissions(server.folder, everyone));
        QVERIFY(QFile::setPermissions(server.instance.socketPath(), everyone));

        constexpr int Nobody = 65534;
        // A command and an address are both tried, since they take different ways after the check;
        // neither may reach its list.
        QCOMPARE(sendLine(server.instance.socketPath(), "VONTEL/1 dnd on", Nobody), QByteArray("erro acesso negado"));
        QCOMPARE(sendLine(server.instance.socketPath(), "sip:2001@pbx", Nobody), QByteArray("erro acesso negado"));
        QCOMPARE(server.commands, QStringList());
        QCOMPARE(server.dialled, QStringList());
        // Two refused attempts give one signal, which names the user by his number.
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().first().toUInt(), uint(Nobody));

        // Without a uid the client runs as the test's own user. That it is served shows that
        // earlier refusals do not close the socket to its owner.
        QCOMPARE(sendLine(server.instance.socketPath(), "VONTEL/1 hangup"), QByteArray("ok"));
        QCOMPARE(server.commands, QStringList{"hangup"});
    }

    // The real program's client: without a running program it says so and ends with 3; against one it prints the
    // reply and ends as the reply says.
    void commandsOfTheRealProgram()
    {
        Session session;
        QProcess process;
        session.setUp(process);
        process.setArguments({QStringLiteral("--status")});
        process.start();
        QVERIFY(process.waitForFinished(30000));
        // The exit code 3 sets "no program running" apart from the 2 for unusable arguments.
        QCOMPARE(process.exitCode(), 3);
        QCOMPARE(process.readAllStandardError(), QByteArray("vontel: o programa não está aberto\n"));
        // The one folder was made by Session itself: a command without a running program does not
        // start one and creates nothing.
        QCOMPARE(QDir(session.home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"tqz"});

        // The in-process server stands for the running program; the client waits in a thread of its own.
        ControlServer server;
        ControlClient client(server.instance.socketPath());
        int code = -1;
        // run() blocks until the reply is there, and the server answers from this thread's event
        // loop, so calling it here would leave it waiting for itself. The code is read only after
        // the thread has finished, which makes a lock unnecessary.
        std::unique_ptr<QThread> thread(QThread::create([&] { code = client.run(ControlProtocol::Request()); }));
        thread->start();
        QVERIFY(QTest::qWaitFor([&] { return thread->isFinished(); }, 30000));
        QCOMPARE(code, int(ControlClient::Done));
        // A request built without arguments asks for the status, as the server's answer "[]"
        // shows. The client prints that list spread over lines, which gives "[\n]\n" when it is
        // empty.
        QCOMPARE(client.output(), QByteArray("[\n]\n"));
        QCOMPARE(client.errors(), QByteArray());
    }

    void desktopEntryIsValid()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // A missing validator fails the test instead of skipping it, so the entry cannot go
        // unchecked unnoticed.
        QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (scripts/install-deps --tests)");
        const QString entry = QStringLiteral(VONTEL_SOURCE_DIR "/app/resources/vontel.desktop");
        QProcess process;
        process.start(validator, {entry});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardOutput().constData());
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Split into lines so that the entries below have to match whole lines, with nothing
        // before or after them.
        const QList<QByteArray> lines = file.readAll().split('\n');
        // In a desktop entry %u passes a single link, which fits a command line that refuses two.
        QVERIFY(lines.contains("Exec=vontel %u"));
        QVERIFY(lines.contains("MimeType=x-scheme-handler/sip;x-scheme-handler/tel;x-scheme-handler/callto;"));
    }
};

// Makes an application object without any display. Its event loop is still needed, because the
// local sockets and the signals in these tests are served from it.
QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_program_start.moc"
