#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Starts programs that run on their own, as the screen-pop's command does. posix_spawn does not copy this large
// process as a fork does, so the window's thread, and the engine that runs on it, stall for well under a
// millisecond instead of some twenty. Each program gets a session of its own, none of this program's descriptors
// beyond the standard three, default signal handling, and is reaped when it ends, so none is left a zombie.
class DetachedProcesses final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~DetachedProcesses() override;

    // The program is an absolute path. False, with the reason, when it could not be started.
    bool start(const QString& program, const QStringList& arguments, QString* error = nullptr);
    // Started and not yet ended (reaped).
    int running() const { return m_running; }

private:
    void watch(int pid);

    int m_running = 0;
};
