#pragma once

#include "core/VontelError.h"
#include "widgets/MessageBoxes.h"

#include <exception>

// Runs a handler; an error escaping it reaches the standard error display and the program goes on.
template <typename Fn> void guarded(QWidget* parent, Fn&& fn)
{
    try {
        fn();
    } catch (const VontelError& error) {
        MessageBoxes::showError(parent, error.text());
    } catch (const std::exception& error) {
        MessageBoxes::showError(parent, QString::fromLocal8Bit(error.what()));
    }
}
