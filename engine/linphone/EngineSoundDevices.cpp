#include "engine/linphone/EngineSoundDevices.h"

#include "core/Logging.h"
#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"

#include <linphone++/linphone.hh>

namespace {

using Capability = linphone::AudioDevice::Capabilities;

bool hasCapability(const std::shared_ptr<linphone::AudioDevice>& device, bool output)
{
    return device->hasCapability(output ? Capability::CapabilityPlay : Capability::CapabilityRecord);
}

bool isServerDevice(const std::shared_ptr<linphone::AudioDevice>& device)
{
    return device->getDriverName() == "PulseAudio";
}

} // namespace

EngineSoundDevices::EngineSoundDevices(EngineContext& engine, bool forceFiles, QObject* parent)
    : QObject(parent), m_engine(engine), m_forceFiles(forceFiles)
{
    connect(&m_watch, &SoundServerWatch::changed, this, &EngineSoundDevices::serverChanged);
}

void EngineSoundDevices::prepare()
{
    if (m_forceFiles || m_watch.started())
        return;
    m_watch.start();
    m_seen = m_watch.state();
}

EngineSoundDevices::Mode EngineSoundDevices::chooseMode(const std::shared_ptr<linphone::Core>& core)
{
    Mode mode = Mode::Files;
    if (!m_forceFiles) {
        // The sound server's devices when it runs; otherwise a card that can play. Without either, liblinphone still
        // lists ALSA's "default", but as a device that can neither play nor record.
        bool server = false, card = false;
        for (const auto& device : core->getExtendedAudioDevices()) {
            if (!hasCapability(device, true))
                continue;
            (isServerDevice(device) ? server : card) = true;
        }
        mode = server ? Mode::SoundServer : card ? Mode::SoundCard : Mode::Files;
    }
    core->setUseFiles(mode == Mode::Files);
    if (mode != m_mode)
        m_announced = false;
    m_mode = mode;
    return mode;
}

bool EngineSoundDevices::belongsToMode(const std::shared_ptr<linphone::AudioDevice>& device) const
{
    // With a sound server, ALSA's devices only lead back into it (or around it, to a card it holds).
    return m_mode == Mode::SoundServer ? isServerDevice(device) : !isServerDevice(device);
}

QString EngineSoundDevices::deviceName(const std::shared_ptr<linphone::AudioDevice>& device) const
{
    // The name the desktop shows (the server's description of the device), not liblinphone's "PulseAudio Unknown: …".
    return QString::fromStdString(device->getDeviceName());
}

std::shared_ptr<linphone::AudioDevice> EngineSoundDevices::pick(const QString& wanted, bool output,
                                                                QString* chosenName)
{
    const auto core = m_engine.core();
    std::vector<std::shared_ptr<linphone::AudioDevice>> candidates;
    for (const auto& device : core->getExtendedAudioDevices()) {
        if (hasCapability(device, output) && belongsToMode(device))
            candidates.push_back(device);
    }
    auto named = [&](const QString& name) -> std::shared_ptr<linphone::AudioDevice> {
        const QString trimmed = name.trimmed();
        if (trimmed.isEmpty())
            return nullptr;
        // The stored name may also be liblinphone's identifier, as earlier versions of the dialog listed it.
        for (const auto& device : candidates) {
            if (deviceName(device).compare(trimmed, Qt::CaseInsensitive) == 0 ||
                QString::fromStdString(device->getId()).compare(trimmed, Qt::CaseInsensitive) == 0)
                return device;
        }
        return nullptr;
    };
    if (auto device = named(wanted)) {
        *chosenName = deviceName(device);
        return device;
    }
    // The server's default, as the desktop's sound settings show it; liblinphone's own default is merely the first.
    const SoundServerState server = m_watch.state();
    std::shared_ptr<linphone::AudioDevice> fallback =
        m_mode == Mode::SoundServer ? named(output ? server.defaultOutput : server.defaultInput) : nullptr;
    if (!fallback && !candidates.empty())
        fallback = candidates.front();
    *chosenName = fallback ? deviceName(fallback) : QString();
    const QString key = (output ? QStringLiteral("out:") : QStringLiteral("in:")) + wanted.trimmed().toLower();
    if (!wanted.trimmed().isEmpty() && !m_missingTold.contains(key)) {
        m_missingTold.insert(key);
        m_engine.notify(QStringLiteral("%1 \"%2\" não encontrado; as chamadas usam %3")
                            .arg(output ? QStringLiteral("Dispositivo de áudio") : QStringLiteral("Microfone"),
                                 wanted.trimmed(),
                                 chosenName->isEmpty() ? QStringLiteral("o padrão") : *chosenName));
    }
    return fallback;
}

void EngineSoundDevices::applyDevices()
{
    const auto core = m_engine.core();
    if (!core)
        return;
    EngineConfig& config = m_engine.config();
    QStringList playback, record;
    if (m_mode != Mode::Files) {
        for (const auto& device : core->getExtendedAudioDevices()) {
            if (!belongsToMode(device))
                continue;
            const QString name = deviceName(device);
            if (hasCapability(device, true) && !playback.contains(name))
                playback.append(name);
            if (hasCapability(device, false) && !record.contains(name))
                record.append(name);
        }
    }
    config.SetPlaybackDevices(playback);
    config.SetRecordDevices(record);
    if (m_mode == Mode::Files) {
        m_outputName.clear();
        m_inputName.clear();
        announce();
        return;
    }

    // A chosen device that is back is told again when it goes the next time.
    const QString wantedOutput = config.ActivePlaybackDevice();
    const QString wantedInput = config.ActiveRecordDevice();
    QString outputName, inputName;
    if (auto device = pick(wantedOutput, true, &outputName)) {
        core->setDefaultOutputAudioDevice(device);
        if (!wantedOutput.trimmed().isEmpty() && outputName.compare(wantedOutput.trimmed(), Qt::CaseInsensitive) == 0)
            m_missingTold.remove(QStringLiteral("out:") + wantedOutput.trimmed().toLower());
    }
    if (auto device = pick(wantedInput, false, &inputName)) {
        core->setDefaultInputAudioDevice(device);
        if (!wantedInput.trimmed().isEmpty() && inputName.compare(wantedInput.trimmed(), Qt::CaseInsensitive) == 0)
            m_missingTold.remove(QStringLiteral("in:") + wantedInput.trimmed().toLower());
    }
    m_outputName = outputName;
    m_inputName = inputName;
    announce();
}

void EngineSoundDevices::announce()
{
    if (m_announced)
        return;
    m_announced = true;
    // A test or bench that asked for files knows it; the status log is for the operator's machine.
    if (m_forceFiles)
        return;
    switch (m_mode) {
    case Mode::SoundServer: {
        QString server = m_watch.state().serverName;
        if (server.isEmpty())
            server = QStringLiteral("PulseAudio");
        m_engine.notify(QStringLiteral("Áudio pelo servidor de som (%1): saída %2, microfone %3")
                            .arg(server,
                                 m_outputName.isEmpty() ? QStringLiteral("-") : m_outputName,
                                 m_inputName.isEmpty() ? QStringLiteral("-") : m_inputName));
        break;
    }
    case Mode::SoundCard:
        m_engine.notify(QStringLiteral("Áudio pela placa de som (sem servidor de som): saída %1, microfone %2")
                            .arg(m_outputName.isEmpty() ? QStringLiteral("-") : m_outputName,
                                 m_inputName.isEmpty() ? QStringLiteral("-") : m_inputName));
        break;
    case Mode::Files:
        m_engine.notify(QStringLiteral("Nenhum servidor de som nem placa de som: as chamadas não são ouvidas neste "
                                       "computador"));
        break;
    }
}

void EngineSoundDevices::serverChanged()
{
    const SoundServerState now = m_watch.state();
    if (now == m_seen)
        return;
    m_seen = now;
    m_reloadPending = true;
    follow();
}

void EngineSoundDevices::follow()
{
    if (!m_reloadPending || !m_engine.core())
        return;
    if (reload())
        m_reloadPending = false;
}

bool EngineSoundDevices::reload()
{
    const auto core = m_engine.core();
    // liblinphone rebuilds its cards on a reload: the streams of a running call keep theirs (the server moves them
    // to its default when their device goes), and the new list serves the next call.
    if (core->getCallsNb() > 0)
        return false;
    core->reloadSoundDevices();
    const Mode before = m_mode;
    Mode after = Mode::Files;
    if (!m_forceFiles) {
        bool server = false, card = false;
        for (const auto& device : core->getExtendedAudioDevices()) {
            if (hasCapability(device, true))
                (isServerDevice(device) ? server : card) = true;
        }
        after = server ? Mode::SoundServer : card ? Mode::SoundCard : Mode::Files;
    }
    if (after != before) {
        qCInfo(lcEngine) << "audio mode changes from" << int(before) << "to" << int(after);
        emit modeChanged();
        return true;
    }
    applyDevices();
    return true;
}

void EngineSoundDevices::coreGone()
{
    m_announced = false;
}
