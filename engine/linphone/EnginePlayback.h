#pragma once

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace linphone {
class Call;
class Player;
} // namespace linphone
class EngineContext;
class LinphonePlayerListener;

// WAV files played into a call (in place of the microphone) or on the local speaker, one at a time.
//
// Without a sound card the microphone is a file, the input file, which mute cannot silence. The core's own play file
// cannot carry it: that is what held calls hear (EngineHoldMusic). So the engine opens the input file, or silence
// while muted, on each running call's file input itself, as liblinphone would open its play file there. Through the
// call's player instead, it would be a second input on the call's mixers, and the far end's voice then reached the
// call's recording in bursts, a quarter of it lost.
class EnginePlayback final : public QObject
{
    Q_OBJECT

public:
    EnginePlayback(EngineContext& engine, const QString& stateFolder, QObject* parent = nullptr);
    ~EnginePlayback() override;

    // Into `call` (the line's established call, or null), else on the local speaker; 1 when it plays.
    int PlayFile(int lineId, const std::shared_ptr<linphone::Call>& call, const QString& FilePath, bool speakerOnly);
    void StopPlayback();
    // A file played into a call that ends has finished too.
    void callEnded(const std::shared_ptr<linphone::Call>& call);
    // From the core's listener: a held call's media are built anew, without what its player played.
    void callStateChanged(const std::shared_ptr<linphone::Call>& call, int state);
    // The core goes: whatever plays stops, and when `report` the window puts its Play button back.
    void stopAll(bool report);
    bool playing() const { return m_player != nullptr; }

    // What a call sends without a sound card; empty with one.
    void setInputFile(const QString& file) { m_inputFile = file; }
    // Whether the operator muted the microphone; feedInput then gives a call that talks through files silence.
    void setMicrophoneMuted(bool muted) { m_microphoneMuted = muted; }
    // Opens the input file (or silence) on the call's file input unless it plays there already: its media are new
    // after every hold, resume or join, and the input closes while the operator's file plays.
    void feedInput(const std::shared_ptr<linphone::Call>& call);
    // From the core's turns: liblinphone also rebuilds media without a state change the engine hears of.
    void followRunningCalls(const std::vector<std::shared_ptr<linphone::Call>>& calls);

signals:
    void playFinished(const QString& Msg);

private:
    void stopPlayer();
    // The file played into `call` is over: it stops, and the window puts its Play button back.
    void endCallPlayback(const std::shared_ptr<linphone::Call>& call);
    void onPlayerEof(const std::shared_ptr<linphone::Player>& player);
    void ensurePlayerListener();
    QString muteFile();

    EngineContext& m_engine;
    QString m_stateFolder;
    bool m_microphoneMuted = false;
    QString m_inputFile;
    // What PlayFile started: into the call of m_playerLine, or on the local speaker when that is 0.
    std::shared_ptr<linphone::Player> m_player;
    std::shared_ptr<linphone::Call> m_playerCall;
    int m_playerLine = 0;
    std::shared_ptr<LinphonePlayerListener> m_playerListener;
    QString m_muteFile;
    // Which file input of a call's media was given which file.
    struct Fed
    {
        const void* input = nullptr;
        QString source;
        bool failed = false;
    };
    std::map<const linphone::Call*, Fed> m_fed;
};
