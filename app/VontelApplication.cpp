#include "app/VontelApplication.h"

#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "app/Guarded.h"

VontelApplication::VontelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setUp(*this);
}

// No application display name: the window system would append it to every caption ("Chamando... — VONTEL").
// The application title is the message boxes' own caption instead.
void VontelApplication::setUp(QApplication& app)
{
    app.setApplicationName(QStringLiteral("vontel"));
    app.setApplicationVersion(QLatin1String(VontelVersion));
    app.setDesktopFileName(QStringLiteral("vontel"));
    app.setWindowIcon(vontelIcon());
}

bool VontelApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    guarded(activeWindow(), [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
