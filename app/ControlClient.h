#pragma once

#include "app/ControlProtocol.h"

#include <QByteArray>
#include <QString>

// `vontel --answer` and its kin: one command to the running program over its socket, and what to print and the
// exit code from its reply.
class ControlClient final
{
public:
    enum ExitCode
    {
        Done = 0,
        NotDone = 1,
        NoProgram = 3
    };

    explicit ControlClient(const QString& socketPath) : m_socketPath(socketPath) {}

    // Sends the request and waits for the reply; output and errors are what the program prints.
    int run(const ControlProtocol::Request& request);
    const QByteArray& output() const { return m_output; }
    const QByteArray& errors() const { return m_errors; }

private:
    int fail(int code, const QString& reason);

    QString m_socketPath;
    QByteArray m_output;
    QByteArray m_errors;
};
