#pragma once

#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;
class TSipPhoneForm;

// What the tray icon's tooltip says: the window's title, "Não perturbe" while the operator is away, and the missed
// calls not yet seen.
QString trayToolTip(const QString& title, bool away, int unseenMissed);

// The tray's menu for the window: "Mostrar" shows and raises it, "Não perturbe" (checkable) sends the operator
// away and back, "Sair" ends the program as "Finalizar e Fechar a Conexão" does. The menu belongs to parent.
QMenu* makeTrayMenu(TSipPhoneForm& window, QWidget* parent);

// The program's icon in the desktop's tray, or nullptr where there is none. A click shows and raises the window.
// Only the program itself makes one: the window stays usable without it.
QSystemTrayIcon* makeTrayIcon(TSipPhoneForm& window);
