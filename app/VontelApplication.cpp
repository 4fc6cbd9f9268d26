#include "app/VontelApplication.h"

#include "app/AppIcon.h"
#include "app/CommandLine.h"
#include "core/Version.h"
#include "widgets/Guarded.h"

#include <QFileInfo>
#include <QFontDatabase>

VontelApplication::VontelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setUp(*this);
}

QStringList VontelApplication::tahomaFiles()
{
    return {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"), QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")};
}

// The window is laid out for Tahoma's widths: with a wider substitute the tab captions and some buttons do not
// fit. Loaded once per process; without the files Qt substitutes as before.
static void loadTahoma()
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    for (const QString& file : VontelApplication::tahomaFiles()) {
        if (QFileInfo::exists(file))
            QFontDatabase::addApplicationFont(file);
    }
}

// No application display name: the window system would append it to every caption ("Chamando... — VONTEL").
// The application title is the message boxes' own caption instead.
void VontelApplication::setUp(QApplication& app)
{
    app.setApplicationName(QStringLiteral("vontel"));
    app.setApplicationVersion(QLatin1String(VontelVersion));
    app.setDesktopFileName(QStringLiteral("vontel"));
    loadTahoma();
    app.setWindowIcon(vontelIcon());
}

bool VontelApplication::notify(QObject* receiver, QEvent* event)
{
    bool handled = false;
    guarded(activeWindow(), [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
