#include "engine/linphone/EngineVolumes.h"

#include "engine/linphone/CallStates.h"
#include "engine/linphone/EngineContext.h"

#include <linphone++/linphone.hh>

#include <cmath>

namespace {

// 0..100 with 50 as the unchanged level; 0 is silence.
float gainDb(int volume)
{
    if (volume <= 0)
        return -120.0f;
    return float(20.0 * std::log10(double(volume) / 50.0));
}

// liblinphone measures in dBm0 (0 is full scale); the window shows 0..32767.
int levelOf(float db)
{
    if (!std::isfinite(db) || db <= -100.0f)
        return 0;
    return qBound(0, int(std::lround(32767.0 * std::pow(10.0, double(db) / 20.0))), 32767);
}

} // namespace

EngineVolumes::EngineVolumes(EngineContext& engine, QObject* parent) : QObject(parent), m_engine(engine) {}

void EngineVolumes::applyVolumes()
{
    const auto core = m_engine.core();
    if (!core)
        return;
    // Gains act on the streams' volume stages, which also work when the engine talks through files.
    core->setPlaybackGainDb(m_playbackMuted ? -120.0f : gainDb(m_playbackVolume));
    core->setMicGainDb(m_recordMuted ? -120.0f : gainDb(m_recordVolume));
    for (const auto& call : core->getCalls()) {
        call->setMicrophoneMuted(m_recordMuted);
        call->setSpeakerMuted(m_playbackMuted);
    }
}

void EngineVolumes::reportLevels(const std::shared_ptr<linphone::Call>& call)
{
    // About ten times a second while the current line has a call up; once more with zeros when it ends.
    if (++m_levelTick < 5)
        return;
    m_levelTick = 0;
    if (call && CallStates::isUp(call)) {
        const int microphone = m_recordMuted ? 0 : levelOf(call->getRecordVolume());
        const int speaker = m_playbackMuted ? 0 : levelOf(call->getPlayVolume());
        m_levelsReported = true;
        m_engine.post([this, microphone, speaker] {
            emit volumeUpdated(1, microphone);
            emit volumeUpdated(0, speaker);
        });
    } else if (m_levelsReported) {
        m_levelsReported = false;
        m_engine.post([this] {
            emit volumeUpdated(1, 0);
            emit volumeUpdated(0, 0);
        });
    }
}
