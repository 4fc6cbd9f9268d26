#pragma once

#include <QIcon>

// The resource path of the program's icon: the same vontel.svg the desktop entry names, built into the program.
inline constexpr char VontelIconResource[] = ":/vontel/vontel.svg";

// The window icon, drawn from that SVG by Qt's SVG icon engine (libqt6svg6) at whatever size is asked for.
QIcon vontelIcon();
