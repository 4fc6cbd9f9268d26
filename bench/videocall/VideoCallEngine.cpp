// Our engine alone (no window, nothing drawn) placing one video call, for bench/video-call.
//   videocall_engine STATE_FOLDER SIP_PORT CAMERA_KIND TARGET
// CAMERA_KIND is the start of a camera's name ("Mire" for the test pattern, "StaticImage" for the still picture).
// Prints "established" once the call is up, then once a second the video it receives and sends.
#include "engine/IConfig.h"
#include "engine/linphone/TCKestPhone.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        fprintf(stderr, "usage: videocall_engine STATE_FOLDER SIP_PORT CAMERA_KIND TARGET\n");
        return 2;
    }
    TCKestPhoneOptions options;
    options.stateFolder = args.at(1);
    options.bindAddress = QStringLiteral("127.0.0.1");
    options.audioPortMin = 33450;
    options.audioPortMax = 33499;
    options.videoPortMin = 33650;
    options.videoPortMax = 33699;
    options.testPatternCamera = true;
    TCKestPhone engine(options);
    IConfig* config = engine.Config();
    config->SetListenPort(args.at(2).toInt());
    config->SetRegUser(QStringLiteral("bench"));
    engine.ApplyConfig();
    for (int i = 0; i < config->VideoDeviceCount(); ++i) {
        if (config->VideoDevice(i).startsWith(args.at(3)))
            config->SetActiveVideoDevice(config->VideoDevice(i));
    }
    engine.ApplyConfig();
    engine.Initialize();
    QObject::connect(&engine, &IKestPhone::OnEstablishedCall, [] {
        printf("established\n");
        fflush(stdout);
    });
    QObject::connect(&engine, &IKestPhone::OnClearedCall, [](const QString& text) {
        printf("cleared: %s\n", qPrintable(text));
        fflush(stdout);
        QCoreApplication::exit(1);
    });
    QTimer::singleShot(200, &engine, [&engine, &args] { engine.StartCall(args.at(4)); });
    QTimer stats;
    QObject::connect(&stats, &QTimer::timeout, [&engine] {
        const TCKestPhone::CallVideo v = engine.callVideo(1);
        printf("video %s received %dx%d %.1f fps sent %dx%d %.1f fps\n", v.enabled ? "on" : "off", v.received.width(),
               v.received.height(), double(v.receivedFps), v.sent.width(), v.sent.height(), double(v.sentFps));
        fflush(stdout);
    });
    stats.start(1000);
    return app.exec();
}
