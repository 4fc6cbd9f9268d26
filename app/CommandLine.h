#pragma once

#include "app/ControlProtocol.h"

#include <QString>
#include <QStringList>

// The program's arguments, read before any window, engine or file below the top folder exists.
struct CommandLine
{
    // --help, --version or a wrong argument: print output and end with exitCode, nothing else runs.
    bool exitNow = false;
    int exitCode = 0;
    QString output;
    // What to dial, as the address box takes it; empty when no link was given.
    QString address;
    // A command for the running program (--answer, --status, ...); it never starts a window.
    std::optional<ControlProtocol::Request> control;

    static CommandLine parse(const QStringList& arguments);
    // A sip:/sips: link stays whole; tel: and callto: give their number or address. Empty for anything else.
    static QString addressOfLink(const QString& link);
};
