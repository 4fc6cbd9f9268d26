#pragma once

#include <QString>

class EngineContext;

// The audio side of the configuration: the codecs in the operator's order, audio processing, the network interfaces,
// and the address a STUN server sees this phone at. It keeps no state: the core and the configuration hold it.
class EngineAudioSettings final
{
public:
    explicit EngineAudioSettings(EngineContext& engine) : m_engine(engine) {}

    // Both tell the configuration what the engine has (for the settings dialog), then apply what it chose; the sound
    // devices are EngineSoundDevices'.
    void applyCodecs();
    void applyDevices();
    // The address a STUN binding request is answered with; empty without a server or an answer.
    QString stunMappedAddress() const;

private:
    EngineContext& m_engine;
};
