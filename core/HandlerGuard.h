#pragma once

#include "core/VontelError.h"

#include <QString>

#include <exception>

// Runs a handler; an error escaping it is handed to report as the operator's text, and the program goes on. The
// window reports through the standard error display; parts without widgets hand the text up to it.
template <typename Fn, typename Report> void runGuarded(Fn&& fn, Report&& report)
{
    try {
        fn();
    } catch (const VontelError& error) {
        report(error.text());
    } catch (const std::exception& error) {
        report(QString::fromLocal8Bit(error.what()));
    }
}
