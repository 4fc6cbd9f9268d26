// Renders the main window after start-up into a PNG, for the README; with "transfer", the transfer dialog as it
// shows when another line has an established call.
#include "app/EngineLoader.h"
#include "app/TSipPhoneForm.h"
#include "app/VontelApplication.h"
#include "telephony/TTransferForm.h"
#include "widgets/MessageBoxes.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTextStream>

int main(int argc, char** argv)
{
    VontelApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: vontel_screenshot OUT.png [transfer]\n";
        return 2;
    }
    MessageBoxes::setInterceptor(
        [](const MessageBoxes::Shown& shown) { QTextStream(stderr) << "message box: " << shown.text << '\n'; });
    const VontelPaths paths;
    // The engine module, as the program loads it.
    EngineLoader engine;
    TSipPhoneForm window(engine.factory(paths), paths);
    window.show();
    // Let the engine report its start-up in the status log.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (argc > 2 && QByteArray(argv[2]) == "transfer") {
        TTransferForm form(&window);
        form.SetConsultLines({2});
        form.show();
        QCoreApplication::processEvents();
        return form.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    }
    return window.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
