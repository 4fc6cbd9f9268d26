// The screen-pop in the window: the administrator's program started with the call's details, a caller's text
// arriving as inert text inside one argument, and what it does when a template cannot be used.
#include "app/DetachedProcesses.h"
#include "app/TScreenPop.h"
#include "tests/calls/IncomingDialogs.h"
#include "tests/support/WindowFixture.h"

#include <QDesktopServices>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A program that writes each of its arguments, NUL-terminated, to the file named by its first.
QString writeRecorder(const QString& folder)
{
    const QString path = folder + QStringLiteral("/record-args.sh");
    QFile script(path);
    script.open(QIODevice::WriteOnly);
    // The output name is shifted away, so only the remaining arguments are written. They go to a
    // temporary name first and are then renamed within the same folder: a test that sees the file
    // sees all of it.
    script.write("#!/bin/sh\nout=\"$1\"\nshift\nprintf '%s\\0' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    script.close();
    // The script is started as a program, so its owner needs the execute permission.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Reads back what the recorder wrote. An empty argument survives as an empty string: "20017", NUL,
// NUL gives "20017" and "". A file that cannot be opened gives an empty list.
QStringList recorded(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray& argument : in.readAll().split('\0'))
        arguments.append(QString::fromUtf8(argument));
    // Each argument ends in NUL, so the split always yields one empty piece more than there were
    // arguments.
    arguments.removeLast(); // after the last NUL
    return arguments;
}

// Quotes, a semicolon, command substitutions, a line break and great length in one text. If it
// were split, or read by a shell, the recorded arguments would differ or /tmp/pwned would appear.
QString hostile()
{
    return QStringLiteral("\"x\"; rm -rf ~ $(touch /tmp/pwned) `id`\nnext line ") + QString(1000, QLatin1Char('7')) +
           QStringLiteral(" <sip:666@evil>");
}

} // namespace

// The window tests put their templates into the engine's configuration through prepareEngine,
// before the window is built, because the window already judges them as it starts.
class TestScreenPop : public QObject
{
    Q_OBJECT

private slots:
    void commandGetsTheCall_data();
    void commandGetsTheCall();
    void pageOpensWithTheCallEncoded();
    void unusableTemplateIsSaidOnce();
    void startedProgramsRunOnTheirOwn();
    void programThatCannotStartIsSaid();
};

// Takes the URLs the desktop's handler would open.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name, "open", so it must stay an invokable slot that
    // takes one QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

void TestScreenPop::commandGetsTheCall_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("digits");

    // The digits come from the whole address, host included: 2001 and the 7 of "pbx7" give 20017.
    QTest::newRow("answered, ordinary") << "answer"
                                        << "sip:2001@pbx7"
                                        << "20017";
    QTest::newRow("answered, hostile") << "answer" << hostile() << "";
    // An empty address must still leave its argument in place, as "[]", with an empty one for the
    // digits before it.
    QTest::newRow("answered, empty") << "answer"
                                     << ""
                                     << "";
    QTest::newRow("ringing, ordinary") << "ring"
                                       << "sip:2001@pbx7"
                                       << "20017";
    QTest::newRow("ringing, hostile") << "ring" << hostile() << "";
}

void TestScreenPop::commandGetsTheCall()
{
    QFETCH(QString, when);
    QFETCH(QString, address);
    QFETCH(QString, digits);

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("args"));
    const QString script = writeRecorder(dir.path());
    WindowFixture::Options options;
    options.prepareEngine = [&](ScriptedKestPhone& engine) {
        engine.config.SetScreenPopCommand(QStringLiteral("\"%1\" \"%2\" %n \"line %l\" [%a] %c").arg(script, out));
        engine.config.SetScreenPopWhen(when);
        // Answered calls are the engine's own here: no dialog waits for an operator.
        engine.config.SetAutoAnswerEnabled(when == QLatin1String("answer") ? 1 : 0);
    };
    WindowFixture f(options);
    // Set before the event, because the emit does not return while the popup waits for an answer.
    // The timer fires inside the popup's loop and rejects it.
    if (when == QLatin1String("ring"))
        QTimer::singleShot(200, [] { IncomingDialogs::rejectAllShown(); });
    emit f.engine->OnIncomingCall(address, 2);

    // The program runs on its own, so its file is waited for. Its presence means that every
    // argument has been written.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QString expected = address;
    const QStringList arguments = recorded(out);
    QCOMPARE(arguments, (QStringList{digits, QStringLiteral("line 2"), QLatin1Char('[') + expected + QLatin1Char(']'),
                                     QString()}));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/pwned")));
    QVERIFY(f.errorTexts().isEmpty());
}

void TestScreenPop::pageOpensWithTheCallEncoded()
{
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    WindowFixture::Options options;
    options.prepareEngine = [](ScriptedKestPhone& engine) {
        engine.config.SetScreenPopUrl(QStringLiteral("https://crm.example/pop?n=%n&a=%a&l=%l"));
        engine.config.SetAutoAnswerEnabled(1);
    };
    WindowFixture f(options);
    emit f.engine->OnIncomingCall(hostile(), 3);
    // Removed before the first check: a failing check leaves the function at once, and the handler
    // would then point to a destroyed recorder.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Nothing is waited for, so the page must have been opened by the time the emit returned.
    QCOMPARE(recorder.opened.size(), 1);
    const QUrl url = recorder.opened.constFirst();
    QCOMPARE(url.host(), QStringLiteral("crm.example"));
    const QUrlQuery query(url);
    // Decoding must give back the caller's text exactly, line break included.
    QCOMPARE(query.queryItemValue(QStringLiteral("a"), QUrl::FullyDecoded), hostile());
    QCOMPARE(query.queryItemValue(QStringLiteral("l")), QStringLiteral("3"));
    // Only n, a and l: no part of the caller's text became a parameter of its own.
    QCOMPARE(query.queryItems().size(), 3);
}

void TestScreenPop::unusableTemplateIsSaidOnce()
{
    WindowFixture::Options options;
    options.prepareEngine = [](ScriptedKestPhone& engine) {
        // A bare program name and a file: address are both refused, unlike the full path and the
        // https page in the other tests.
        engine.config.SetScreenPopCommand(QStringLiteral("crm %n"));
        engine.config.SetScreenPopUrl(QStringLiteral("file:///etc/passwd?%n"));
    };
    WindowFixture f(options);
    const QStringList said = f.logLines().filter(QStringLiteral("Screen-pop desligado"));
    // Two unusable templates share one log line, which names both settings.
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].contains(QStringLiteral("ScreenPopUrl")) && said[0].contains(QStringLiteral("ScreenPopCommand")),
             qPrintable(said[0]));
    // Configuring again with the same templates must not repeat the message.
    f.form().ScreenPop().configure(*f.engine->Config());
    QCOMPARE(f.logLines().filter(QStringLiteral("Screen-pop desligado")).size(), 1);
}

// The started program keeps none of this program's descriptors, blocked signals or session, and is reaped when it
// ends.
void TestScreenPop::startedProgramsRunOnTheirOwn()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("child"));
    // Neither close-on-exec nor one of the standard three: what a library may leave open.
    const int leaked = ::open("/dev/null", O_RDONLY);
    QVERIFY(leaked > 2);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t before;
    // A child inherits the blocked signals of the thread that starts it, so SIGTERM stays blocked
    // across the start. The former mask is kept in before.
    pthread_sigmask(SIG_BLOCK, &term, &before);

    DetachedProcesses processes;
    QString error;
    // The shell writes its pid, its session id (field 6 of stat), its blocked-signal mask and then
    // one open descriptor per line. "sh" becomes $0 and the output path $1.
    const bool started = processes.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         // The mask is read by the shell itself: while it starts an outside command it blocks every signal.
         QStringLiteral(
             "{ echo $$; cut -d' ' -f6 /proc/$$/stat; "
             "while read -r key value; do [ \"$key\" = SigBlk: ] && echo \"$value\"; done < /proc/$$/status; "
             "ls /proc/$$/fd; } > \"$1.tmp\" && mv \"$1.tmp\" \"$1\""),
         QStringLiteral("sh"), out},
        &error);
    // Mask and descriptor are put back before any check, so that a failure leaves neither behind
    // for the tests that follow.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(leaked);
    QVERIFY2(started, qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    QVERIFY2(lines.size() >= 4, file.fileName().toLocal8Bit());
    const QByteArray pid = lines[0];
    QCOMPARE(lines[1], pid); // leads a session of its own
    // The mask is in hex with one bit per signal. SIGTERM is signal 15, so an inherited block
    // would end in 4000 instead of zeros.
    QVERIFY2(lines[2].endsWith("0000000000000000"), lines[2].constData());
    // From the fourth line on come the descriptor numbers, and the one opened above must not be
    // among them.
    QVERIFY2(!lines.mid(3).contains(QByteArray::number(leaked)), file.fileName().toLocal8Bit());
    QTRY_COMPARE_WITH_TIMEOUT(processes.running(), 0, 10000);
    // An ended process keeps its /proc entry until its parent has waited for it, so a missing
    // entry proves that it was reaped.
    QVERIFY(!QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
}

void TestScreenPop::programThatCannotStartIsSaid()
{
    WindowFixture::Options options;
    options.prepareEngine = [](ScriptedKestPhone& engine) {
        engine.config.SetScreenPopCommand(QStringLiteral("/nonexistent/crm %n"));
        engine.config.SetAutoAnswerEnabled(1);
    };
    WindowFixture f(options);
    emit f.engine->OnIncomingCall(QStringLiteral("sip:2001@pbx"), 1);
    // Checked straight after the emit, so the failed start must be known by then. It goes to the
    // log and raises no error for the operator.
    QCOMPARE(f.logLines().filter(QStringLiteral("Screen-pop: /nonexistent/crm não pôde ser iniciado")).size(), 1);
    QVERIFY(f.errorTexts().isEmpty());
}

QTEST_MAIN(TestScreenPop)
#include "tst_screen_pop.moc"
