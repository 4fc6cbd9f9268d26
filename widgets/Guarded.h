#pragma once

#include "core/HandlerGuard.h"
#include "widgets/MessageBoxes.h"

// Runs a handler; an error escaping it reaches the standard error display and the program goes on.
template <typename Fn> void guarded(QWidget* parent, Fn&& fn)
{
    runGuarded(std::forward<Fn>(fn), [parent](const QString& text) { MessageBoxes::showError(parent, text); });
}
