// Our engine as a separate process driven by lines on stdin, for the call set-up bench:
//   dial URI | hangup | quit
// and answering with one event line each, flushed at once:
//   ready | alerting | established | cleared STATUS | notify TEXT | error TEXT
// Usage: callsetup_driver SIP_PORT RTP_MIN RTP_MAX STATE_FOLDER
// With VONTEL_AUTO_ANSWER=1 in its environment it answers incoming calls on its own (the soak bench's callee).
#include "core/VontelError.h"
#include "engine/IConfig.h"
#include "engine/linphone/TCKestPhone.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fputs("usage: callsetup_driver SIP_PORT RTP_MIN RTP_MAX STATE_FOLDER\n", stderr);
        return 2;
    }

    TCKestPhoneOptions options;
    options.bindAddress = QStringLiteral("127.0.0.1");
    options.audioPortMin = args[2].toInt();
    options.audioPortMax = args[3].toInt();
    options.stateFolder = args[4];
    TCKestPhone engine(options);

    QObject::connect(&engine, &IKestPhone::OnInitialized, [](const QString&) { say(QStringLiteral("ready")); });
    QObject::connect(&engine, &IKestPhone::OnRemoteAlerting,
                     [](int, int, const QString&) { say(QStringLiteral("alerting")); });
    QObject::connect(&engine, &IKestPhone::OnEstablishedCall,
                     [](const QString&, int) { say(QStringLiteral("established")); });
    QObject::connect(&engine, &IKestPhone::OnClearedCall,
                     [](const QString&, int status, int) { say(QStringLiteral("cleared %1").arg(status)); });
    QObject::connect(&engine, &IKestPhone::OnPhoneNotify,
                     [](const QString& text) { say(QStringLiteral("notify ") + text); });

    try {
        engine.Config()->SetListenPort(args[1].toInt());
        engine.Config()->SetRegUser(QStringLiteral("bench"));
        engine.Config()->SetCodecOrder(QStringLiteral("PCMU/8000|PCMA/8000|"), 0);
        // The soak bench makes it the callee: it answers every call itself.
        if (qEnvironmentVariableIntValue("VONTEL_AUTO_ANSWER") == 1)
            engine.Config()->SetAutoAnswerEnabled(1);
        engine.ApplyConfig();
        engine.Initialize();
    } catch (const VontelError& error) {
        say(QStringLiteral("error ") + error.text());
        return 1;
    }

    // Commands arrive whole from the harness; a partial line waits for the rest.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString command = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (command.startsWith(QLatin1String("dial ")))
                engine.StartCall(command.mid(5).trimmed());
            else if (command == QLatin1String("hangup"))
                engine.HangUpLastCall();
            else if (command == QLatin1String("quit"))
                app.quit();
            else if (!command.isEmpty())
                say(QStringLiteral("error unknown command ") + command);
        }
    });
    return app.exec();
}
