/*
 * Builds the tray icon, its tooltip and its menu around the window. The do-not-disturb state and
 * the unseen count are read from the window whenever one of its signals reports a change, so the
 * icon holds no copy that could go stale. Menu choices and clicks on the icon end in the window's
 * own methods.
 */
#include "app/TrayIcon.h"

#include "app/AppIcon.h"
#include "app/TSipPhoneForm.h"

#include "widgets/Guarded.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

QString trayToolTip(const QString& title, bool away, int unseenMissed)
{
    QString tip = title;
    if (away)
        tip += QStringLiteral("\nNão perturbe");
    // One call has its own singular wording and zero adds no line; away with 3 unseen gives three
    // lines, the last "3 chamadas perdidas".
    if (unseenMissed == 1)
        tip += QStringLiteral("\n1 chamada perdida");
    else if (unseenMissed > 1)
        tip += QStringLiteral("\n%1 chamadas perdidas").arg(unseenMissed);
    return tip;
}

QMenu* makeTrayMenu(TSipPhoneForm& window, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* show = menu->addAction(QStringLiteral("Mostrar"));
    show->setObjectName(QStringLiteral("TrayShow"));
    QObject::connect(show, &QAction::triggered, &window, [&window] { window.BringToFront(); });
    QAction* away = menu->addAction(QStringLiteral("Não perturbe"));
    away->setObjectName(QStringLiteral("TrayDoNotDisturb"));
    away->setCheckable(true);
    away->setChecked(window.isDoNotDisturb());
    // setChecked does not emit triggered, so the update from doNotDisturbChanged below cannot call
    // DoNotDisturbClick again.
    QObject::connect(away, &QAction::triggered, &window,
                     [&window](bool checked) { guarded(&window, [&] { window.DoNotDisturbClick(checked); }); });
    // The item follows the configuration: the engine's at start, and a click that could not be kept.
    QObject::connect(&window, &TSipPhoneForm::doNotDisturbChanged, away, [away](bool on) {
        const QSignalBlocker blocker(away);
        away->setChecked(on);
    });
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
    const auto updateTip = [tray, &window] {
        tray->setToolTip(
            trayToolTip(window.windowTitle(), window.isDoNotDisturb(), window.Calls().missedCalls().unseenCount()));
    };
    // Sets the first text by hand, as neither signal has fired for this icon yet.
    updateTip();
    QObject::connect(&window, &TSipPhoneForm::doNotDisturbChanged, tray, updateTip);
    QObject::connect(&window.Calls().missedCalls(), &TMissedCallTracker::unseenChanged, tray, updateTip);
    QMenu* menu = makeTrayMenu(window, &window);
    tray->setContextMenu(menu);
    // This is "Mostrar" only because makeTrayMenu adds it first; an item put before it would
    // become what a click on the icon runs.
    QAction* show = menu->actions().constFirst();
    QObject::connect(tray, &QSystemTrayIcon::activated, show, [show](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            show->trigger();
    });
    tray->show();
    return tray;
}
