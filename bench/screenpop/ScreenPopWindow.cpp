// The program as an operator runs it, for bench/screen-pop: the real TSipPhoneForm on the real engine, with a top
// folder prepared like a workstation's and the screen-pop set in its vontel.ini. With "answer" as its last argument
// an operator answers every incoming-call dialog at once ("Sim" clicked on the dialog loop's first turn), as the
// caller-number file is written only when the operator answers.
//
// It notes, on CLOCK_MONOTONIC (the clock of the bench's caller, watcher and probe):
//   engine-incoming  the engine's incoming-call event, before the call model hears of it
//   dialog-shown     the incoming-call dialog shown (the screen-pop at ring has been started by then)
//   answered-done    the call model's callAnswered handled, the screen-pop's own handler first
//   spawn-call/-return  around QProcess::startDetached of the probe, done here without a call
//                       ("spawn N PROBE LOG qt")
//   pspawn-call/-return around posix_spawn of the probe in a session of its own, for comparison
//                       ("spawn N PROBE LOG posix")
// and prints them, one per line, on "dump" on its standard input. "READY" once the engine is up.
//   screenpop_window TOP RTP_MIN RTP_MAX none|answer
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "app/VontelApplication.h"
#include "engine/linphone/TCKestPhone.h"
#include "telephony/TCallModel.h"
#include "telephony/TIncomingCallForm.h"
#include "widgets/MessageBoxes.h"

#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Kept in memory while the calls run: writing them out would add its own time to the steps being timed.
std::vector<std::string>& notes()
{
    static std::vector<std::string> list;
    return list;
}

void note(qint64 at, const char* what, const QString& detail = QString())
{
    notes().push_back(std::to_string(at) + ' ' + what + ' ' + detail.toStdString());
}

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// The operator: sees each incoming-call dialog and, when told to, answers it on the first turn of its own loop.
class Operator final : public QObject
{
public:
    explicit Operator(bool answers) : m_answers(answers) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<TIncomingCallForm*>(watched)) {
                note(monotonicNs(), "dialog-shown",
                     QString::number(dialog->LineId()) + QLatin1Char(' ') + dialog->CallerEdit->text());
                if (m_answers)
                    QTimer::singleShot(0, dialog->YesButton, &QPushButton::click);
            }
        }
        return false;
    }

private:
    bool m_answers;
};

// Starts the probe as the screen-pop does, one every 50 ms, timing the call itself from this thread; or through
// posix_spawn, which glibc makes with a vfork-like clone that copies nothing.
void spawn(int count, const QString& probe, const QString& log, bool posix)
{
    for (int i = 0; i < count; ++i) {
        QTimer::singleShot(50 * (i + 1), [=] {
            if (!posix) {
                const qint64 before = monotonicNs();
                const bool started = QProcess::startDetached(probe, {log, QStringLiteral("ref"), QString::number(i)});
                const qint64 after = monotonicNs();
                note(before, "spawn-call", QString::number(i));
                note(after, started ? "spawn-return" : "spawn-failed", QString::number(i));
                if (i + 1 == count)
                    out() << "SPAWNED" << Qt::endl;
                return;
            }
            const QByteArray program = QFile::encodeName(probe);
            const QByteArray file = QFile::encodeName(log);
            const QByteArray number = QByteArray::number(i);
            char* args[] = {const_cast<char*>(program.data()), const_cast<char*>(file.data()),
                            const_cast<char*>("ref-posix"), const_cast<char*>(number.data()), nullptr};
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
            pid_t child = 0;
            const qint64 before = monotonicNs();
            const int error = posix_spawn(&child, program.constData(), nullptr, &attributes, args, environ);
            const qint64 after = monotonicNs();
            posix_spawnattr_destroy(&attributes);
            note(before, "pspawn-call", QString::number(i));
            note(after, error == 0 ? "pspawn-return" : "pspawn-failed", QString::number(i));
            // Our own child, unlike startDetached's: reaped once it has surely ended.
            if (error == 0)
                QTimer::singleShot(500, [child] { waitpid(child, nullptr, 0); });
            if (i + 1 == count)
                out() << "SPAWNED" << Qt::endl;
        });
    }
}

} // namespace

int main(int argc, char** argv)
{
    VontelApplication app(argc, argv);
    if (argc != 5) {
        QTextStream(stderr) << "usage: screenpop_window TOP RTP_MIN RTP_MAX none|answer\n";
        return 2;
    }
    MessageBoxes::setInterceptor(
        [](const MessageBoxes::Shown& shown) { QTextStream(stderr) << "message box: " << shown.text << '\n'; });
    const VontelPaths paths(QString::fromLocal8Bit(argv[1]));
    // What makeKestPhoneFactory makes, with the RTP ports this bench may use. The engine's event is heard here
    // first, connected before the call model's start-up handlers.
    TCKestPhoneOptions options;
    options.stateFolder = paths.engineStateFolder();
    options.audioPortMin = QByteArray(argv[2]).toInt();
    options.audioPortMax = QByteArray(argv[3]).toInt();
    const auto factory = [options]() -> std::unique_ptr<IKestPhone> {
        auto engine = std::make_unique<TCKestPhone>(options);
        QObject::connect(engine.get(), &IKestPhone::OnIncomingCall, [](const QString& from, int lineId) {
            note(monotonicNs(), "engine-incoming", QString::number(lineId) + QLatin1Char(' ') + from);
        });
        return engine;
    };
    Operator op(QByteArray(argv[4]) == "answer");
    app.installEventFilter(&op);
    TSipPhoneForm window(factory, paths);
    // After the window's own connections, so after the screen-pop's handler has returned.
    QObject::connect(&window.Calls(), &TCallModel::callAnswered, [](int lineId, const QString& from, qint64) {
        note(monotonicNs(), "answered-done", QString::number(lineId) + QLatin1Char(' ') + from);
    });
    window.show();

    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        const QListWidget* log = window.Ui().StatusLogListBox;
        for (int i = 0; i < log->count(); ++i) {
            if (log->item(i)->text().contains(QStringLiteral("Initialized")) && window.StartupCompleted()) {
                ready.stop();
                out() << "READY" << Qt::endl;
                return;
            }
        }
    });
    ready.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t length = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (length <= 0) {
            input.setEnabled(false);
            // Not quit(): that asks the windows to close, and this one only minimizes.
            return QCoreApplication::exit(0);
        }
        for (const QString& line : QString::fromLocal8Bit(buffer, int(length)).split(QLatin1Char('\n'))) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() == 5 && words.first() == QLatin1String("spawn")) {
                spawn(words.at(1).toInt(), words.at(2), words.at(3), words.at(4) == QLatin1String("posix"));
            } else if (words.value(0) == QLatin1String("dump")) {
                for (const std::string& n : notes())
                    out() << QString::fromStdString(n) << '\n';
                out() << "END" << Qt::endl;
            }
        }
    });
    return app.exec();
}
