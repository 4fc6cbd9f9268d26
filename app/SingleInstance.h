#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

// One program per user. The first start holds a lock in the user's runtime folder and listens on a local socket
// beside it; a later start hands its address (empty: just show the window) to it and ends. The lock, not the
// socket, says who runs: a crashed program's lock is stale and its socket is removed by the next first start.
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

signals:
    void requested(const QString& address);

private:
    void serve();

    QString m_folder;
    QLockFile m_lock;
    QLocalServer m_server;
};
