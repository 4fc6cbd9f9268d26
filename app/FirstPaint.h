#pragma once

#include <functional>

class QWidget;

// Runs step once, from the event loop, after the window's first paint has gone to the screen. A window that is
// shown but not painted (on a desktop nobody looks at, say) gets it a moment after it was shown instead.
void afterFirstPaint(QWidget* window, std::function<void()> step);
