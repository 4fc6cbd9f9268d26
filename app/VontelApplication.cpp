#include "app/VontelApplication.h"

#include "app/AppIcon.h"
#include "app/Guarded.h"

VontelApplication::VontelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("vontel"));
    setApplicationDisplayName(QStringLiteral("VONTEL"));
    setApplicationVersion(QStringLiteral("1.0.0.5"));
    setDesktopFileName(QStringLiteral("vontel"));
    setWindowIcon(vontelIcon());
}

bool VontelApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    guarded(activeWindow(), [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
