#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace linphone {
class Call;
} // namespace linphone
class EngineContext;

// What the far end of a call the operator holds hears: the WAV file of HoldMusicFile, looping, or silence when the
// key is empty or the file cannot be played (said once in the status log for each configured value).
//
// liblinphone itself plays the core's play file, looping, to every call it holds, whatever holds it (the hold
// button, a line switch, a second call), and rebuilds the call's media when it is taken back, so the operator is
// heard again at once. The core's play file is therefore the music, with a sound card and without one alike; an
// engine without a sound card sends its own input through the call's player instead (EnginePlayback).
//
// The music goes into the call's media before the branch to its recorder, which mixes what the call sends with what
// it receives: while the call is held, that branch takes silence instead, so the recording goes on through the hold
// with what the held party says (nothing, as a rule) and never the music.
class EngineHoldMusic final
{
public:
    EngineHoldMusic(EngineContext& engine, const QString& stateFolder);

    // The configured file to the core (a new core, or a new configuration).
    void apply();
    // From the core's listener, on whichever thread drives the core.
    void callStateChanged(const std::shared_ptr<linphone::Call>& call, int state);
    // From the core's turns: liblinphone also rebuilds a held call's media without telling (an offer from the held
    // party), which brings the music back into its recording.
    void followHeldCalls(const std::vector<std::shared_ptr<linphone::Call>>& calls);

private:
    // Checks the configured file and gives the core what held calls hear; a file that cannot be played is reported
    // the first time only.
    void check();
    // Empty when the engine can play the file; else why not, for the status log.
    static QString unplayable(const QString& file);
    void keepOutOfRecording(const std::shared_ptr<linphone::Call>& call);

    EngineContext& m_engine;
    QString m_stateFolder;
    // One second of silence in the state folder, which held calls' recordings take instead of the music.
    QString m_silenceFile;
    // The configured value the status log was last told about, so it is told once.
    QString m_reported;
};
