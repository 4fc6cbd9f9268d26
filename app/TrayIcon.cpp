#include "app/TrayIcon.h"

#include "app/AppIcon.h"
#include "app/TSipPhoneForm.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

QMenu* makeTrayMenu(TSipPhoneForm& window, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* show = menu->addAction(QStringLiteral("Mostrar"));
    show->setObjectName(QStringLiteral("TrayShow"));
    QObject::connect(show, &QAction::triggered, &window, [&window] { window.BringToFront(); });
    QAction* exit = menu->addAction(QStringLiteral("Sair"));
    exit->setObjectName(QStringLiteral("TrayExit"));
    QObject::connect(exit, &QAction::triggered, &window, [&window] { window.ExitProgram(); });
    return menu;
}

QSystemTrayIcon* makeTrayIcon(TSipPhoneForm& window)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    auto* tray = new QSystemTrayIcon(vontelIcon(), &window);
    tray->setToolTip(window.windowTitle());
    QMenu* menu = makeTrayMenu(window, &window);
    tray->setContextMenu(menu);
    QAction* show = menu->actions().constFirst();
    QObject::connect(tray, &QSystemTrayIcon::activated, show, [show](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            show->trigger();
    });
    tray->show();
    return tray;
}
