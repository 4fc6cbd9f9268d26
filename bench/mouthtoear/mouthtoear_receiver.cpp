// Our engine as the receiving end of the mouth-to-ear bench: it answers every call on its own and records it,
// so the bench can see when each tone burst reaches the recording.
// Usage: mouthtoear_receiver SIP_PORT RTP_MIN RTP_MAX STATE_FOLDER RECORD_FILE CODEC_ORDER
// Prints one line per event, flushed at once: ready | established | recording | cleared STATUS | error TEXT, and
// every 2 s while a call runs "jitter-buffer MS", what its receiving jitter buffer holds.
// Reading stdin to its end (or "quit") ends it. MOUTHTOEAR_ECHO_CANCELLATION=0 in its environment turns the
// engine's echo canceller off, and MOUTHTOEAR_RECORDING_CHANNELS=2 records in stereo, to see what each costs.
// MOUTHTOEAR_AUDIO=server talks through the desktop's sound server instead of files, on the output and input named by
// MOUTHTOEAR_PLAYBACK_DEVICE and MOUTHTOEAR_RECORD_DEVICE (as the desktop shows them; unset: the server's defaults);
// MOUTHTOEAR_RECORDING=0 then leaves the call unrecorded, to see what recording costs the ear.
#include "core/VontelError.h"
#include "engine/CallQuality.h"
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
    if (args.size() != 7) {
        std::fputs("usage: mouthtoear_receiver SIP_PORT RTP_MIN RTP_MAX STATE_FOLDER RECORD_FILE CODEC_ORDER\n",
                   stderr);
        return 2;
    }

    TCKestPhoneOptions options;
    // Through files unless the bench measures the sound server's path.
    options.useFiles = qEnvironmentVariable("MOUTHTOEAR_AUDIO") != QLatin1String("server");
    options.bindAddress = QStringLiteral("127.0.0.1");
    options.audioPortMin = args[2].toInt();
    options.audioPortMax = args[3].toInt();
    options.stateFolder = args[4];
    TCKestPhone engine(options);
    const QString recordFile = args[5];

    QObject::connect(&engine, &IKestPhone::OnInitialized, [](const QString&) { say(QStringLiteral("ready")); });
    QObject::connect(&engine, &IKestPhone::OnEstablishedCall, [&](const QString&, int) {
        say(QStringLiteral("established"));
        // The recording is what an operator's call leaves behind; it is the file sink the bench reads.
        if (qEnvironmentVariable("MOUTHTOEAR_RECORDING") != QLatin1String("0"))
            engine.StartRecording(recordFile);
        say(QStringLiteral("recording"));
    });
    QObject::connect(&engine, &IKestPhone::OnCallQuality, [](int, const CallQuality& quality) {
        if (quality.jitterBufferMs >= 0)
            say(QStringLiteral("jitter-buffer %1").arg(quality.jitterBufferMs, 0, 'f', 1));
    });
    QObject::connect(&engine, &IKestPhone::OnClearedCall,
                     [](const QString&, int status, int) { say(QStringLiteral("cleared %1").arg(status)); });

    try {
        engine.Config()->SetListenPort(args[1].toInt());
        engine.Config()->SetRegUser(QStringLiteral("bench"));
        engine.Config()->SetCodecOrder(args[6], 0);
        engine.Config()->SetAutoAnswerEnabled(1);
        if (qEnvironmentVariableIsSet("MOUTHTOEAR_ECHO_CANCELLATION"))
            engine.Config()->SetEchoCancelationEnabled(qEnvironmentVariableIntValue("MOUTHTOEAR_ECHO_CANCELLATION"));
        if (qEnvironmentVariableIsSet("MOUTHTOEAR_RECORDING_CHANNELS"))
            engine.Config()->SetRecordingChannels(qEnvironmentVariableIntValue("MOUTHTOEAR_RECORDING_CHANNELS"));
        if (qEnvironmentVariableIsSet("MOUTHTOEAR_PLAYBACK_DEVICE"))
            engine.Config()->SetActivePlaybackDevice(qEnvironmentVariable("MOUTHTOEAR_PLAYBACK_DEVICE"));
        if (qEnvironmentVariableIsSet("MOUTHTOEAR_RECORD_DEVICE"))
            engine.Config()->SetActiveRecordDevice(qEnvironmentVariable("MOUTHTOEAR_RECORD_DEVICE"));
        engine.ApplyConfig();
        engine.Initialize();
    } catch (const VontelError& error) {
        say(QStringLiteral("error ") + error.text());
        return 1;
    }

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
        if (pending.contains("quit"))
            app.quit();
    });
    return app.exec();
}
