#pragma once

#include <QIcon>

// The window icon, drawn in code so that no image plugin is needed (the desktop entry uses vontel.svg).
QIcon vontelIcon();
