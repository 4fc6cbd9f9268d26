#include "app/SingleInstance.h"

#include "core/Logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

namespace {
// Long enough for a program that holds the lock to come up to its event loop.
constexpr int HandOverMs = 5000;
} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_folder(folder), m_lock(folder + QStringLiteral("/vontel.lock"))
{
    m_lock.setStaleLockTime(0);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

// Per user, and gone at log-out where XDG_RUNTIME_DIR is set.
QString SingleInstance::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Role SingleInstance::claim(const QString& address)
{
    QDir().mkpath(m_folder);
    if (m_lock.tryLock(0)) {
        QLocalServer::removeServer(socketPath());
        m_server.listen(socketPath());
        return Role::First;
    }
    const QByteArray request = address.toUtf8() + '\n';
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < HandOverMs) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(1000)) {
            socket.write(request);
            // The answer only says the request was read; once written, the running program has it.
            if (socket.waitForBytesWritten(HandOverMs))
                socket.waitForReadyRead(HandOverMs);
            return Role::HandedOver;
        }
        // The lock holder is still starting (or is a crashed program's lock QLockFile has not judged stale).
        if (m_lock.tryLock(0)) {
            QLocalServer::removeServer(socketPath());
            m_server.listen(socketPath());
            return Role::First;
        }
        QThread::msleep(100);
    }
    return Role::Unanswered;
}

void SingleInstance::serve()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!admit(socket))
            continue;
        // Qt stops reading from the peer once this much waits unread: a request never grows past its limit here.
        socket->setReadBufferSize(ControlProtocol::MaxRequestBytes);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequests(socket); });
        readRequests(socket);
    }
}

// The kernel's word on who connected, not the socket file's mode: a folder others can write to must not let them
// drive the phone.
bool SingleInstance::admit(QLocalSocket* socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known =
        ::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    if (known && peer.uid == ::geteuid())
        return true;
    const uint uid = known ? peer.uid : uint(-1);
    if (!m_refusedUsers.contains(uid)) {
        m_refusedUsers.insert(uid);
        qCWarning(lcApp) << "control socket: refused a connection of uid" << uid;
        emit peerRefused(uid);
    }
    socket->write(ControlProtocol::Reply::error(QStringLiteral("acesso negado")).line());
    socket->flush();
    socket->disconnectFromServer();
    return false;
}

void SingleInstance::readRequests(QLocalSocket* socket)
{
    // A command's handler may run the event loop, in which the peer can go and its socket be freed.
    const QPointer<QLocalSocket> alive(socket);
    while (alive && socket->state() == QLocalSocket::ConnectedState) {
        const QByteArray head = socket->peek(ControlProtocol::MaxRequestBytes);
        const qsizetype end = head.indexOf('\n');
        if (end < 0) {
            if (head.size() < ControlProtocol::MaxRequestBytes)
                return; // the rest of the line is on its way
            // Nothing of an over-long request is acted on, and the connection ends with it.
            socket->write(ControlProtocol::Reply::error(QStringLiteral("pedido longo demais")).line());
            socket->flush();
            socket->disconnectFromServer();
            return;
        }
        const QByteArray line = socket->read(end + 1).chopped(1);
        const QByteArray reply = answer(line);
        if (!alive)
            return;
        socket->write(reply);
        socket->flush();
    }
}

// An unprefixed line is an address to dial (empty: show the window), as a later start hands it over; a line that
// looks like a command is never dialled.
QByteArray SingleInstance::answer(const QByteArray& line)
{
    using ControlProtocol::Reply;
    const QByteArray request = line.endsWith('\r') ? line.chopped(1) : line;
    if (!request.startsWith("VONTEL/")) {
        emit requested(QString::fromUtf8(request).trimmed());
        return Reply::ok().line();
    }
    const std::optional<ControlProtocol::Request> command =
        request.startsWith(ControlProtocol::Prefix)
            ? ControlProtocol::parseWords(QString::fromUtf8(request.mid(qstrlen(ControlProtocol::Prefix))))
            : std::nullopt;
    if (!command)
        return Reply::error(QStringLiteral("pedido malformado")).line();
    if (!m_commandHandler)
        return Reply::error(QStringLiteral("o programa ainda não aceita comandos")).line();
    return m_commandHandler(*command).line();
}
