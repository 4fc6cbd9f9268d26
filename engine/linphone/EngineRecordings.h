#pragma once

#include "engine/IKestPhone.h"

#include <QString>

#include <array>
#include <map>
#include <memory>
#include <vector>

namespace linphone {
class Call;
} // namespace linphone
class EngineContext;

// The recordings the operator asks for. Every call records into its own file in the state folder (liblinphone fixes
// the record file when the call is placed or answered). StartRecording reserves the operator's file name at once with
// an empty WAV, so a folder that cannot be written is reported when the recording starts. The call's recorder runs
// while any of the call's recordings runs and appends to that one file, so each recording is the part of it from
// where it started: cut out when it stops, or at the call's end (the file itself when it is the whole call).
//
// Recordings survive a killed program. While a call is recorded, a small list beside its recording ("call-….wav.takes")
// names each recording running on it: where it starts in the call's file and its target. liblinphone writes the
// call's file as the call goes (its header stays blank until it closes), so after a SIGKILL or a power loss the audio
// is all there: the next engine gives its header back from the file's length and hands each recording its part under
// its name, as the end of the call would have.
class EngineRecordings final
{
public:
    EngineRecordings(EngineContext& engine, const QString& stateFolder);

    // A new call on the line: the file its audio goes to, never one already there.
    QString assignFile(int lineId, int connectionId);
    // The line's call was never placed: its file goes, nothing was recorded.
    void abandon(int lineId);
    void StartRecording(int lineId, const std::shared_ptr<linphone::Call>& call, const QString& FilePath);
    void StopRecording(int lineId, const std::shared_ptr<linphone::Call>& call);
    // The call's media run (or are held): a recording asked for before has its recorder started now.
    void startRecorder(int lineId, const std::shared_ptr<linphone::Call>& call);
    // The call ended: its recordings are finished once liblinphone closes the file (callReleased, or a second later).
    void callEnded(int lineId, const std::shared_ptr<linphone::Call>& call);
    void callReleased(const linphone::Call* call);
    // The core is gone: the line's recordings, and those waiting for their call's release, are finished now.
    void finishLine(int lineId);
    void finishClosing();
    // Recordings of ended calls still waiting: the core keeps its quick pace meanwhile.
    bool closing() const { return !m_closing.empty(); }
    // From the timer's turns of the core.
    void sweepEndedRecordings();
    // Recordings a killed program left behind go to their names.
    void recoverOrphanedRecordings();

    // While the line's call is masked every recording of it takes silence (card data spoken meanwhile reaches no file,
    // and the files keep the call's length); the call's end lifts the mask.
    void setMasked(int lineId, const std::shared_ptr<linphone::Call>& call, bool masked);
    bool masked(int lineId) const { return m_lines[size_t(lineId - 1)].masked; }
    // RecordingChannels: 1 (both sides mixed) or 2 (the operator left, the far end right), for calls placed or
    // answered from now on; anything else is reported and taken as 1.
    void setChannels(int channels);
    // The call's recorder as the operator wants it: silent while the call is masked, in stereo when its recording is.
    // liblinphone rebuilds a call's media (a hold, an offer from the far end) with a new recorder, so this runs on
    // the core's turns as well as whenever the call's recorder is started.
    void followRecorder(int lineId, const std::shared_ptr<linphone::Call>& call);
    // Whether followRecorder has anything to do for the line.
    bool shapesRecorder(int lineId) const
    {
        const Recording& r = m_lines[size_t(lineId - 1)];
        return r.masked || r.channels == 2;
    }

private:
    // One recording the operator asked for: its file name and where in its call's recording it starts.
    struct Take
    {
        QString target;
        // Bytes of audio data the call's recording already held when this one started.
        qint64 fromByte = 0;
    };
    struct Recording
    {
        // What liblinphone records of the call, in the state folder; it appends while any take runs.
        QString file;
        // The recordings running on this call, oldest first.
        std::vector<Take> takes;
        // When the engine first saw it waiting for its call's release.
        qint64 waitingSince = 0;
        // The call's recorder was started and not paused since.
        bool recorderOn = false;
        // The operator masks the call's recordings.
        bool masked = false;
        // 2: the call's recording is in stereo.
        int channels = 1;
    };

    Recording& line(int lineId) { return m_lines[size_t(lineId - 1)]; }
    void finishRecording(const Recording& recording);
    // The recording is final: its checksum goes beside it.
    void writeChecksum(const QString& recording);
    // Puts the call's recording from data byte `fromByte` at `target`, moving the file when `move`.
    void deliverRecording(const QString& file, qint64 fromByte, bool move, const QString& target);
    // Bytes of audio data in a call's recording so far.
    static qint64 recordedBytes(const QString& file);
    // The list of a call's running recordings beside its file, for recovery after a killed program.
    void writeManifest(const Recording& recording, const std::shared_ptr<linphone::Call>& call);
    void removeManifest(const QString& recordingFile);

    EngineContext& m_engine;
    QString m_stateFolder;
    int m_channels = 1;
    // The configured value the status log was last told about, so it is told once.
    int m_reportedChannels = 1;
    std::array<Recording, IKestPhone::LineCount> m_lines;
    // Recordings of ended calls, moved into place once liblinphone has released the call and closed the file.
    std::map<const linphone::Call*, Recording> m_closing;
};
