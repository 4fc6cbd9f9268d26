#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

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
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                const QString address = QString::fromUtf8(socket->readLine()).trimmed();
                socket->write("ok\n");
                socket->flush();
                emit requested(address);
            }
        });
    }
}
