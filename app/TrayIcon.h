#pragma once

class QMenu;
class QSystemTrayIcon;
class QWidget;
class TSipPhoneForm;

// The tray's menu for the window: "Mostrar" shows and raises it, "Sair" ends the program as
// "Finalizar e Fechar a Conexão" does. The menu belongs to parent.
QMenu* makeTrayMenu(TSipPhoneForm& window, QWidget* parent);

// The program's icon in the desktop's tray, or nullptr where there is none. A click shows and raises the window.
// Only the program itself makes one: the window stays usable without it.
QSystemTrayIcon* makeTrayIcon(TSipPhoneForm& window);
