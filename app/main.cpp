/*
 * Runs the program in one of three ways: print a text and exit, send a command to the running
 * program, or open the window. Each way returns before it builds what only the next one needs. An
 * address to dial goes to the running program through claim, or to this process's own window;
 * later starts reach that window through the instance's signals.
 */
#include "app/CommandLine.h"
#include "app/ControlClient.h"
#include "app/DesktopNotifier.h"
#include "app/EngineLoader.h"
#include "app/ExitSignals.h"
#include "app/SingleInstance.h"
#include "app/TRemoteControl.h"
#include "app/TSipPhoneForm.h"
#include "app/TrayIcon.h"
#include "app/VontelApplication.h"
#include "core/VontelPaths.h"

#include <QCoreApplication>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv)
{
    // Before the application object: --help and --version need no display and leave ~/tqz alone.
    QStringList arguments;
    // Decoded by hand because QCoreApplication::arguments() needs an application object, which
    // does not exist yet.
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine command = CommandLine::parse(arguments);
    if (command.exitNow) {
        std::fputs(command.output.toLocal8Bit().constData(), command.exitCode == 0 ? stdout : stderr);
        return command.exitCode;
    }

    // A command for the running program needs no display, window or lock of its own.
    if (command.control) {
        const QCoreApplication client(argc, argv);
        ControlClient control(SingleInstance::socketPath(SingleInstance::defaultFolder()));
        const int code = control.run(*command.control);
        std::fputs(control.output().constData(), stdout);
        std::fputs(control.errors().constData(), stderr);
        return code;
    }

    VontelApplication app(argc, argv);
    SingleInstance instance;
    // Claimed before the window and the engine loader are made, so a second start that hands its
    // address over creates neither.
    switch (instance.claim(command.address)) {
    case SingleInstance::Role::First:
        break;
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Unanswered:
        std::fputs("vontel: o programa já está aberto e não respondeu\n", stderr);
        return 1;
    }

    const VontelPaths paths;
    // The window paints first; then it loads the engine module and creates the engine.
    EngineLoader engine;
    // Locals are destroyed in reverse order, so the loader declared above outlives the window and
    // the engine the window owns.
    TSipPhoneForm window(engine.factory(paths), paths, nullptr, TSipPhoneForm::EngineStart::AfterFirstPaint);
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        // Centred by the frame within the area that desktop panels leave free: an 800x600 frame in
        // 1920x1040 at the origin lands at 560,220.
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    makeTrayIcon(window);
    // Missed calls reach the desktop's notifications too, where it has a notification service.
    DesktopNotifier notifier;
    QObject::connect(&window.Calls().missedCalls(), &TMissedCallTracker::callMissed, &notifier,
                     [&notifier](const QString& caller) { notifier.missedCall(caller); });
    // A second start without an address only raises the window, since DialAddress returns on an
    // empty one.
    QObject::connect(&instance, &SingleInstance::requested, &window, [&window](const QString& address) {
        window.BringToFront();
        window.DialAddress(address);
    });
    TRemoteControl remote(window);
    instance.setCommandHandler([&remote](const ControlProtocol::Request& request) { return remote.execute(request); });
    QObject::connect(&instance, &SingleInstance::peerRefused, &window, [&window](uint uid) {
        window.AppendStatusLine(QStringLiteral("Controle externo: pedido do usuário %1 recusado").arg(uid));
    });
    // While the engine waits for the first paint this only keeps the address, to be dialled once
    // the engine is up.
    window.DialAddress(command.address);
    ExitSignals::install([&window] { window.ExitProgram(); });
    return app.exec();
}
