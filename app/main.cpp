#include "app/ExitSignals.h"
#include "app/TSipPhoneForm.h"
#include "app/VontelApplication.h"
#include "app/VontelPaths.h"
#include "engine/EngineFactory.h"

#include <QScreen>

int main(int argc, char** argv)
{
    VontelApplication app(argc, argv);
    const VontelPaths paths;
    TSipPhoneForm window(makeKestPhoneFactory(paths), paths);
    if (const QScreen* screen = window.screen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    ExitSignals::install([&window] { window.ExitProgram(); });
    return app.exec();
}
