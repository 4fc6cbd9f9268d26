#pragma once

#include "engine/linphone/SoundServerWatch.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace linphone {
class AudioDevice;
class Core;
} // namespace linphone
class EngineContext;

// Where the calls' audio goes: the desktop's sound server whenever there is one (PulseAudio, or PipeWire through its
// PulseAudio interface), a sound card without one, and files only on a machine with neither (or when a test asks for
// them). It lists the devices by the names the desktop shows, gives new calls the ones the operator chose (the
// server's defaults when none is chosen or the chosen one is missing), says in the status log which audio the phone
// uses, and follows devices and the server as they come and go.
class EngineSoundDevices final : public QObject
{
    Q_OBJECT

public:
    enum class Mode
    {
        Files,
        SoundServer,
        SoundCard
    };

    // `busy`: whether something plays outside a call (a recording replayed on the operator's speaker).
    EngineSoundDevices(EngineContext& engine, bool forceFiles, std::function<bool()> busy, QObject* parent = nullptr);

    // Before a core is made: a first look at the sound server, which is then watched.
    void prepare();
    // For a core just made, before it starts: the mode it is to run in. Files mode is set on the core here.
    Mode chooseMode(const std::shared_ptr<linphone::Core>& core);
    Mode mode() const { return m_mode; }
    // Tells the configuration what there is (for the settings dialog) and gives the core the chosen devices.
    void applyDevices();
    // From the core's turns: a change of devices or server that waited for the calls to end is taken in now.
    void follow();
    // The core went: the next one says again which audio it uses.
    void coreGone();

signals:
    // liblinphone's devices were taken in anew, with no call up: the engine chooses files or sound again
    // (chooseMode) and applies the devices.
    void reloaded();

private:
    void serverChanged();
    // Takes in the devices the sound system has now; false when calls are up and it has to wait.
    bool reload();
    std::shared_ptr<linphone::AudioDevice> pick(const QString& wanted, bool output, QString* chosenName);
    bool belongsToMode(const std::shared_ptr<linphone::AudioDevice>& device) const;
    QString deviceName(const std::shared_ptr<linphone::AudioDevice>& device) const;
    void announce();

    EngineContext& m_engine;
    bool m_forceFiles = false;
    std::function<bool()> m_busy;
    Mode m_mode = Mode::Files;
    SoundServerWatch m_watch;
    SoundServerState m_seen;
    bool m_reloadPending = false;
    // The server stopped while the engine used it; its return is announced.
    bool m_serverLost = false;
    bool m_announced = false;
    QString m_outputName;
    QString m_inputName;
    // Chosen devices already reported missing, so each is told once while it stays away.
    QSet<QString> m_missingTold;
};
