#include "app/ControlClient.h"

#include <QJsonDocument>
#include <QLocalSocket>

namespace {
constexpr int ConnectMs = 2000;
// The program answers from its window's thread, which a slow database may hold for a while.
constexpr int ReplyMs = 20000;
} // namespace

int ControlClient::fail(int code, const QString& reason)
{
    m_errors = QStringLiteral("vontel: %1\n").arg(reason).toUtf8();
    return code;
}

int ControlClient::run(const ControlProtocol::Request& request)
{
    m_output.clear();
    m_errors.clear();
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(ConnectMs))
        return fail(NoProgram, QStringLiteral("o programa não está aberto"));
    socket.write(QByteArray(ControlProtocol::Prefix) + request.words().toUtf8() + '\n');
    if (!socket.waitForBytesWritten(ReplyMs))
        return fail(NoProgram, QStringLiteral("o programa não respondeu"));
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(ReplyMs))
            return fail(NoProgram, socket.bytesAvailable() > 0 || socket.state() != QLocalSocket::ConnectedState
                                       ? QStringLiteral("o programa encerrou a conexão")
                                       : QStringLiteral("o programa não respondeu"));
    }
    const ControlProtocol::Reply reply = ControlProtocol::Reply::fromLine(socket.readLine());
    if (!reply.done)
        return fail(NotDone, reply.text);
    if (!reply.text.isEmpty()) {
        // The status is JSON; shown indented, for a person as much as for a script.
        const QJsonDocument json = QJsonDocument::fromJson(reply.text.toUtf8());
        m_output = json.isNull() ? reply.text.toUtf8() + '\n' : json.toJson(QJsonDocument::Indented);
    }
    return Done;
}
