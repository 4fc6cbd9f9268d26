// The program as an operator runs it, for bench/screen-pop: the real TSipPhoneForm on the real engine, with a top
// folder prepared like a workstation's and the screen-pop set in its vontel.ini. With "answer" as its last argument
// an operator answers every incoming-call dialog at once ("Sim" clicked on the dialog loop's first turn), as the
// caller-number file is written only when the operator answers.
//
// It notes, on CLOCK_MONOTONIC (the clock of the bench's caller, watcher and probe):
//   engine-incoming  the engine's incoming-call event, before the call model hears of it
//   dialog-shown     the incoming-call dialog shown (the screen-pop at ring has been started by then)
//   answered-done    the call model's callAnswered handled, the screen-pop's own handler first
//   dspawn-call/-return around DetachedProcesses::start of the probe, as the screen-pop starts its command,
//                       done here without a call ("spawn N PROBE LOG detached")
//   spawn-call/-return  around QProcess::startDetached of the probe, the way the command was started before, for
//                       comparison ("spawn N PROBE LOG qt")
// and prints them, one per line, on "dump" on its standard input. "READY" once the engine is up.
//   screenpop_window TOP RTP_MIN RTP_MAX none|answer
#include "app/DetachedProcesses.h"
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "app/VontelApplication.h"
#include "engine/linphone/TCKestPhone.h"
#include "telephony/TCallModel.h"
#include "telephony/TIncomingCallForm.h"
#include "widgets/MessageBoxes.h"

#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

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

// Starts the probe one every 50 ms, timing the call itself from this thread: through DetachedProcesses
// (posix_spawn), as the screen-pop starts its command, or through QProcess::startDetached (two forks of this whole
// process), as it did before.
void spawn(int count, const QString& probe, const QString& log, bool qt, DetachedProcesses* processes)
{
    for (int i = 0; i < count; ++i) {
        QTimer::singleShot(50 * (i + 1), [=] {
            const QString number = QString::number(i);
            const qint64 before = monotonicNs();
            const bool started = qt ? QProcess::startDetached(probe, {log, QStringLiteral("ref"), number})
                                    : processes->start(probe, {log, QStringLiteral("ref-detached"), number});
            const qint64 after = monotonicNs();
            const char* prefix = qt ? "spawn" : "dspawn";
            note(before, (std::string(prefix) + "-call").c_str(), number);
            note(after, (std::string(prefix) + (started ? "-return" : "-failed")).c_str(), number);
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
    options.useFiles = true;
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

    // The screen-pop's own is private to it: the same class, another instance, without its rate limit.
    DetachedProcesses processes;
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
                spawn(words.at(1).toInt(), words.at(2), words.at(3), words.at(4) == QLatin1String("qt"), &processes);
            } else if (words.value(0) == QLatin1String("dump")) {
                for (const std::string& n : notes())
                    out() << QString::fromStdString(n) << '\n';
                out() << "END" << Qt::endl;
            }
        }
    });
    return app.exec();
}
