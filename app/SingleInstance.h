#pragma once

#include "app/ControlProtocol.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class QLocalSocket;

// One program per user. The first start holds a lock in the user's runtime folder and listens on a local socket
// beside it; a later start hands its address (empty: just show the window) to it and ends. The lock, not the
// socket, says who runs: a crashed program's lock is stale and its socket is removed by the next first start.
// The socket also takes the phone's control commands (ControlProtocol). Only the user who runs the program may talk
// to it: the peer's credentials are checked on every connection, whatever the folder's or the socket's modes.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class Role
    {
        First,      // listening; this process runs the window
        HandedOver, // a running program took the request
        Unanswered  // a program holds the lock but did not take the request
    };

    explicit SingleInstance(const QString& folder = defaultFolder(), QObject* parent = nullptr);
    static QString defaultFolder();

    Role claim(const QString& address);
    QString socketPath() const { return m_folder + QStringLiteral("/vontel.socket"); }
    static QString socketPath(const QString& folder) { return folder + QStringLiteral("/vontel.socket"); }

    using CommandHandler = std::function<ControlProtocol::Reply(const ControlProtocol::Request&)>;
    // Runs each control command and gives its reply; without one, commands are refused.
    void setCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }

signals:
    void requested(const QString& address);
    // Another user tried to talk to the socket; said once for each user.
    void peerRefused(uint uid);

private:
    void serve();
    bool admit(QLocalSocket* socket);
    void readRequests(QLocalSocket* socket);
    QByteArray answer(const QByteArray& line);

    QString m_folder;
    QLockFile m_lock;
    QLocalServer m_server;
    CommandHandler m_commandHandler;
    QSet<uint> m_refusedUsers;
};
