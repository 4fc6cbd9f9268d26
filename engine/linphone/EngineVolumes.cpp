#include "engine/linphone/EngineVolumes.h"

#include "engine/linphone/CallAudioStream.h"
#include "engine/linphone/CallStates.h"
#include "engine/linphone/EngineContext.h"

#include <linphone++/linphone.hh>

#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/msvolume.h>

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
    // Gains act on the streams' volume stages, which also work when the engine talks through files. Those stages
    // read their decibels as power (an amplitude of 10^(dB/10)): half the figure gives the amplitude the slider
    // promises, 6 dB for each doubling or halving of its position.
    core->setPlaybackGainDb(m_playbackMuted ? -120.0f : gainDb(m_playbackVolume) / 2);
    core->setMicGainDb(m_recordMuted ? -120.0f : gainDb(m_recordVolume) / 2);
    // The operator's own conference takes the microphone on a stream of its own, which neither the gain (the
    // current call's) nor the calls' mute reach; the core's switch does, for calls to come as well.
    core->enableMic(!m_recordMuted);
    for (const auto& call : core->getCalls()) {
        call->setMicrophoneMuted(m_recordMuted);
        call->setSpeakerMuted(m_playbackMuted);
        applyToCall(call);
    }
}

void EngineVolumes::applyToCall(const std::shared_ptr<linphone::Call>& call)
{
    // The core's gains reach only its current call, and a call's streams only when they start: every running call
    // (a held one, the calls of the operator's conference) is given them here, as the core would give its own.
    AudioStream* stream = callAudioStream(call);
    if (!stream)
        return;
    float playback = m_playbackMuted ? -120.0f : gainDb(m_playbackVolume) / 2;
    float microphone = m_recordMuted ? -120.0f : gainDb(m_recordVolume) / 2;
    if (stream->volrecv)
        ms_filter_call_method(stream->volrecv, MS_VOLUME_SET_DB_GAIN, &playback);
    if (stream->volsend)
        ms_filter_call_method(stream->volsend, MS_VOLUME_SET_DB_GAIN, &microphone);
    // Through a sound server the receiving stage is not on the way to the device: the speaker's volume is the call's
    // stream volume on the server, whose scale is cubic (a volume v plays at v³ of full amplitude).
    const auto core = m_engine.core();
    if (core && !core->getUseFiles()) {
        const double amplitude = m_playbackMuted ? 0.0 : std::pow(10.0, double(gainDb(m_playbackVolume)) / 20.0);
        call->setSpeakerVolumeGain(float(std::cbrt(amplitude)));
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
