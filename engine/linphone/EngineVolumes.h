#pragma once

#include <QObject>

#include <memory>

namespace linphone {
class Call;
} // namespace linphone
class EngineContext;

// The operator's speaker and microphone: their volumes and mute, and the levels the window's bars show.
class EngineVolumes final : public QObject
{
    Q_OBJECT

public:
    explicit EngineVolumes(EngineContext& engine, QObject* parent = nullptr);

    int PlaybackVolume() const { return m_playbackVolume; }
    void SetPlaybackVolume(int volume) { m_playbackVolume = qBound(0, volume, 100); }
    int RecordVolume() const { return m_recordVolume; }
    void SetRecordVolume(int volume) { m_recordVolume = qBound(0, volume, 100); }
    void SetPlaybackMuted(int muted) { m_playbackMuted = muted != 0; }
    void SetRecordMuted(int muted) { m_recordMuted = muted != 0; }
    bool recordMuted() const { return m_recordMuted; }

    // Gives the core and its calls what was set.
    void applyVolumes();
    // Gives one call's running streams what was set: their media are built anew at a hold, a resume or a join.
    void applyToCall(const std::shared_ptr<linphone::Call>& call);
    // From the timer's turns of the core: `call` is the current line's established call, or null.
    void reportLevels(const std::shared_ptr<linphone::Call>& call);
    // Levels were reported and their zeros are still to come: the core keeps its quick pace meanwhile.
    bool reporting() const { return m_levelsReported; }

signals:
    void volumeUpdated(int IsMicrophone, int Level);

private:
    EngineContext& m_engine;
    int m_playbackVolume = 50;
    int m_recordVolume = 50;
    bool m_playbackMuted = false;
    bool m_recordMuted = false;
    int m_levelTick = 0;
    bool m_levelsReported = false;
};
