#include "engine/linphone/EngineSoundDevices.h"

#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"

#include <linphone++/linphone.hh>

#include <linphone/core.h>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/mssndcard.h>

#include <cstring>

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

// ALSA's "default" is no card of its own: without a server it plays nowhere, and with ALSA's PulseAudio plugin it
// leads back to a server that may have stopped.
bool isRealCard(const std::shared_ptr<linphone::AudioDevice>& device)
{
    return !isServerDevice(device) && device->getDeviceName() != "default";
}

EngineSoundDevices::Mode modeOf(const std::shared_ptr<linphone::Core>& core)
{
    bool server = false, card = false;
    for (const auto& device : core->getExtendedAudioDevices()) {
        if (!hasCapability(device, true))
            continue;
        server = server || isServerDevice(device);
        card = card || isRealCard(device);
    }
    return server ? EngineSoundDevices::Mode::SoundServer
           : card ? EngineSoundDevices::Mode::SoundCard
                  : EngineSoundDevices::Mode::Files;
}

// liblinphone's reload detects every device anew, but mediastreamer's PulseAudio cards share one connection to the
// server, made at their first detection and counted at each: a reload alone would keep a connection to a server that
// stopped for good, and never see it come back. Letting go of the count first makes the detection connect afresh.
void reloadCards(const std::shared_ptr<linphone::Core>& core)
{
    auto* c = static_cast<LinphoneCore*>(linphone::Object::sharedPtrToCPtr(core));
    if (MSSndCardManager* manager = ms_factory_get_snd_card_manager(linphone_core_get_ms_factory(c))) {
        for (MSList* item = manager->descs; item; item = item->next) {
            auto* desc = static_cast<MSSndCardDesc*>(item->data);
            if (desc && desc->unload && desc->driver_type && std::strcmp(desc->driver_type, "PulseAudio") == 0)
                desc->unload(manager);
        }
    }
    core->reloadSoundDevices();
}

} // namespace

EngineSoundDevices::EngineSoundDevices(EngineContext& engine, bool forceFiles, std::function<bool()> busy,
                                       QObject* parent)
    : QObject(parent), m_engine(engine), m_forceFiles(forceFiles), m_busy(std::move(busy))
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
    // The sound server's devices when it runs; otherwise a card that can play; otherwise files.
    const Mode mode = m_forceFiles ? Mode::Files : modeOf(core);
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

std::shared_ptr<linphone::AudioDevice> EngineSoundDevices::pick(const QString& wanted, bool output, QString* chosenName)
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
                                 wanted.trimmed(), chosenName->isEmpty() ? QStringLiteral("o padrão") : *chosenName));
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
                            .arg(server, m_outputName.isEmpty() ? QStringLiteral("-") : m_outputName,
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
    const SoundServerState before = m_seen;
    m_seen = now;
    // Told when it happens, also in the middle of a call: the server moves the call's audio to its default.
    if (m_mode == Mode::SoundServer && !m_forceFiles) {
        if (before.connected && !now.connected) {
            m_engine.notify(QStringLiteral("O servidor de som parou; as chamadas ficam sem áudio até ele voltar"));
            // No tone of the core's may open a device of the server that went: liblinphone crashes on it (a call's
            // end beep did). They come back with the server, once its devices are taken in again.
            if (const auto core = m_engine.core()) {
                core->setRingback("");
                core->getConfig()->setInt("sound", "tone_indications", 0);
            }
            m_serverLost = true;
        } else if (now.connected) {
            auto gone = [&](QString& inUse, const QStringList& available, bool output) {
                if (inUse.isEmpty() || available.contains(inUse))
                    return;
                const QString next = output ? now.defaultOutput : now.defaultInput;
                m_engine.notify(QStringLiteral("%1 \"%2\" desconectado; o áudio segue em %3")
                                    .arg(output ? QStringLiteral("Dispositivo de áudio") : QStringLiteral("Microfone"),
                                         inUse, next.isEmpty() ? QStringLiteral("o padrão") : next));
                // The reload after the call says nothing more of it.
                const QString wanted =
                    output ? m_engine.config().ActivePlaybackDevice() : m_engine.config().ActiveRecordDevice();
                if (!wanted.trimmed().isEmpty())
                    m_missingTold.insert((output ? QStringLiteral("out:") : QStringLiteral("in:")) +
                                         wanted.trimmed().toLower());
                inUse = next;
            };
            gone(m_outputName, now.outputs, true);
            gone(m_inputName, now.inputs, false);
        }
    }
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
    // Only with nothing playing: a reload may close the connection every stream plays on. A running call keeps its
    // streams (the server moves them to its default when their device goes) and the new list serves the next call.
    if (core->getCallsNb() > 0 || m_busy())
        return false;
    reloadCards(core);
    // A server that came back is told as at a start.
    if (m_serverLost && m_seen.connected) {
        m_serverLost = false;
        m_announced = false;
    }
    emit reloaded();
    return true;
}

void EngineSoundDevices::coreGone()
{
    m_announced = false;
}
