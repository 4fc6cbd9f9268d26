#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// What the desktop's sound server (PulseAudio, or PipeWire through its PulseAudio interface) offers, by the names
// the desktop shows (the devices' descriptions); monitors of outputs are not inputs anyone speaks into.
struct SoundServerState
{
    bool connected = false;
    QString serverName;
    QStringList outputs;
    QStringList inputs;
    QString defaultOutput;
    QString defaultInput;

    bool operator==(const SoundServerState& other) const
    {
        return connected == other.connected && serverName == other.serverName && outputs == other.outputs &&
               inputs == other.inputs && defaultOutput == other.defaultOutput && defaultInput == other.defaultInput;
    }
    bool operator!=(const SoundServerState& other) const { return !(*this == other); }
};

// Watches the sound server from a thread of libpulse's own: which devices it has, which are its defaults, and
// whether it runs at all. It reconnects by itself when the server stops and comes back (a desktop session that
// starts the server after the program, a server restarted by the operator). Changes arrive as `changed` on the
// thread that started the watch. With a server at rest it wakes nobody; without one, its own thread looks for one
// every two seconds.
class SoundServerWatch final : public QObject
{
    Q_OBJECT

public:
    explicit SoundServerWatch(QObject* parent = nullptr);
    ~SoundServerWatch() override;

    // Connects, and waits up to `waitMs` for a first picture of the server, so the engine starts with it.
    void start(int waitMs = 1500);
    bool started() const { return m_private != nullptr; }
    SoundServerState state() const { return m_state; }

signals:
    void changed();

private:
    struct Private;
    void publish(const SoundServerState& state);

    std::unique_ptr<Private> m_private;
    SoundServerState m_state;
};
