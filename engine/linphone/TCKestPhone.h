#pragma once

#include "engine/IKestPhone.h"
#include "engine/linphone/CoreLoop.h"
#include "engine/linphone/EngineAccount.h"
#include "engine/linphone/EngineAudioSettings.h"
#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/EngineMediaEncryption.h"
#include "engine/linphone/EngineMessages.h"
#include "engine/linphone/EngineRequestFilter.h"
#include "engine/linphone/EngineTransport.h"
#include "engine/linphone/EngineVideo.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace linphone {
class Address;
class Call;
class CallParams;
class Core;
class Player;
} // namespace linphone
class LinphoneListener;
class LinphonePlayerListener;

// Where one engine keeps its state and which addresses it uses; the program takes the defaults, tests give
// each engine its own folder, address and RTP ports.
struct TCKestPhoneOptions
{
    QString stateFolder;
    // Empty: the configured network interface, or every address.
    QString bindAddress;
    int audioPortMin = 10000;
    int audioPortMax = 20000;
    // What the engine sends when there is no sound card; empty means silence.
    QString playFile;
    int videoPortMin = 20002;
    int videoPortMax = 30000;
    // Offers the engine's moving test pattern as one more camera (tests and benchmarks).
    bool testPatternCamera = false;
};

// The SIP engine on liblinphone: it implements the engine interface and hands work to parts that own their state
// (messages, the account, video, the request filter, audio settings, the transport, media encryption), which reach
// what they need of it through EngineContext. Lines and calls, recording and playback are still its own.
//
// Threads: everything runs on the thread that created the engine (the GUI thread). One linphone::Core is
// created, configured and iterated there by a CoreLoop: when its SIP socket is readable, when the engine has
// something queued, and on a timer whose pace follows what is going on (20 ms with calls up). liblinphone calls
// our listener on that thread, sometimes inside iterate() and sometimes inside our own API calls (invite,
// accept, pause, send); the listener only queues what is to be reported; after iterate() the loop posts a
// queued call that emits the queued events in order. No signal is ever emitted from inside one of the engine's
// operations, and the core keeps iterating while a handler runs a modal dialog.
class TCKestPhone final : public IKestPhone, private EngineContext
{
    Q_OBJECT

public:
    // How long an incoming call rings before liblinphone gives up on it.
    static constexpr int IncomingTimeoutSeconds = 120;

    explicit TCKestPhone(const TCKestPhoneOptions& options, QObject* parent = nullptr);
    ~TCKestPhone() override;

    void Initialize() override;
    void ApplyConfig() override;
    IConfig* Config() override { return &m_config; }

    void SetCurrentLine(int LineId) override;
    void StartCall(const QString& Destination) override;
    void HangUp(int ConnectionId) override;
    void HangUpLastCall() override;
    void HangUpLine(int LineId) override;
    void AnswerCall() override;
    void RejectCall() override;
    void TransferCall(const QString& Destination) override;
    void TransferCall(int LineId, const QString& Destination) override;
    void HoldRetrieveCurrentCall() override;
    void HoldRetrieveCall(int LineId) override;
    int JoinToCurrentCall(int LineId) override;
    void SendTone(const QString& Tone) override;
    void SendTone(int LineId, const QString& Tone) override;
    void SendTextMessage(const QString& address, const QString& message, int bSendUnicode) override;

    int PlayFile(const QString& FilePath) override;
    int PlayFile(int LineId, const QString& FilePath) override;
    int PlayFileLocally(const QString& FilePath) override;
    void StopPlayback() override;
    void StartRecording(const QString& FilePath) override;
    void StartRecording(int LineId, const QString& FilePath) override;
    void StopRecording() override;
    void StopRecording(int LineId) override;

    int PlaybackVolume() const override { return m_playbackVolume; }
    void SetPlaybackVolume(int volume) override;
    int RecordVolume() const override { return m_recordVolume; }
    void SetRecordVolume(int volume) override;
    void SetPlaybackMuted(int muted) override;
    void SetRecordMuted(int muted) override;

    void ServeWhileBlocked(bool blocked) override;

    QString RetrieveExternalAddress() override;
    QString RetrieveVersion() override;

    // The current line, 1..6.
    int currentLine() const { return m_currentLine; }
    // The codec the line's call negotiated, as "PCMU/8000"; empty without a call.
    QString callCodec(int lineId) const;
    // The loop that iterates the core (its pace and watched sockets, for tests).
    const CoreLoop& loop() const { return m_loop; }
    // What the line's call carries of video, from its statistics; all empty without video.
    using CallVideo = EngineVideo::CallVideo;
    CallVideo callVideo(int lineId) const;

private:
    // One recording the operator asked for: its file name and where in its call's recording it starts.
    struct Take
    {
        QString target;
        // Bytes of audio data the call's recording already held when this one started.
        qint64 fromByte = 0;
    };
    struct Line
    {
        std::shared_ptr<linphone::Call> call;
        int connectionId = 0;
        bool outgoing = false;
        bool connectionReported = false;
        bool established = false;
        bool heldByOperator = false;
        bool heldBySwitch = false;
        bool reportedHeld = false;
        bool alerted180 = false;
        bool alerted183 = false;
        bool rejected = false;
        bool hungUpLocally = false;
        // Set when the engine itself ends the call (a restart): why, for the cleared event.
        QString endedLocally;
        // Since an incoming call started ringing.
        QElapsedTimer ringingSince;
        quint64 sequence = 0;
        // What liblinphone records of the call, in the state folder; it appends while any take runs.
        QString recordingFile;
        // The recordings running on this call, oldest first.
        std::vector<Take> takes;
        // The call's recorder was started and not paused since.
        bool recorderOn = false;
        // The status log was told whether its media is encrypted.
        bool encryptionReported = false;
    };
    struct Recording
    {
        QString file;
        std::vector<Take> takes;
        // When the engine first saw it waiting for its call's release.
        qint64 waitingSince = 0;
    };

    // What the engine's parts may ask of it.
    std::shared_ptr<linphone::Core> core() const override { return m_core; }
    std::shared_ptr<LinphoneListener> listener() const override { return m_listener; }
    const EngineConfig& config() const override { return m_config; }
    EngineConfig& config() override { return m_config; }
    std::vector<std::shared_ptr<linphone::Call>> calls() const override;

    void createCore();
    // Ends every call (reported as ended locally for `why`; nothing is reported when empty) and the core.
    void destroyCore(const QString& why = QString());
    void applyToCore();
    QString bindAddress() const override;
    QString localIdentity() const override;
    // One turn of the core: false when another thread serves it. The timer's turns also report levels.
    bool onTick(bool fromTimer);
    // Whether the core needs its fast pace: calls, recordings being finished, a player, events to emit.
    bool needsFastPace() const;
    void flushEvents();
    void post(std::function<void()> event) override;
    void notify(const QString& text) override;

    bool validLine(int lineId, const char* operation);
    Line& line(int lineId) { return m_lines[size_t(lineId - 1)]; }
    int lineOf(const linphone::Call* call) const;
    int lowestFreeLine() const;
    int lineOfConnection(int connectionId) const;
    std::shared_ptr<linphone::Call> currentCall() const;

    void onCallState(const std::shared_ptr<linphone::Call>& call, int state);
    void takeLine(int lineId, const std::shared_ptr<linphone::Call>& call, bool outgoing);
    void reportConnection(int lineId);
    void reportHold(int lineId, bool held);
    void clearLine(int lineId, const std::shared_ptr<linphone::Call>& call, int state);
    void finishRecording(const Recording& recording);
    // Puts the call's recording from data byte `fromByte` at `target`, moving the file when `move`.
    void deliverRecording(const QString& file, qint64 fromByte, bool move, const QString& target);
    void autoAnswer(int lineId);
    void startRecorder(Line& l);
    // Bytes of audio data in a call's recording so far.
    static qint64 recordedBytes(const QString& file);
    // The list of a call's running recordings beside its file, for recovery after a killed program.
    void writeManifest(const Line& l);
    void removeManifest(const QString& recordingFile);
    void recoverOrphanedRecordings();
    void mediaStreamsRunning(int lineId);
    void applyMute(const std::shared_ptr<linphone::Call>& call, bool playerUsed = false);
    QString muteFile();
    void ensurePlayerListener();
    int startPlayback(int lineId, const QString& FilePath, bool speakerOnly);
    void stopPlayer();
    void onPlayerEof(const std::shared_ptr<linphone::Player>& player);
    void playbackCallEnded(const std::shared_ptr<linphone::Call>& call);
    void applyVolumes();
    void reportLevels();
    void sweepEndedRecordings();
    QString localAddress() const;
    void hangUpLine(int lineId);
    QString clearedText(const Line& l, const std::shared_ptr<linphone::Call>& call, int* status) const;
    void onDtmf(const std::shared_ptr<linphone::Call>& call, int dtmf);
    void forgetCallLog(const std::shared_ptr<linphone::Call>& call);
    QString addressText(const std::shared_ptr<const linphone::Address>& address) const override;
    std::shared_ptr<linphone::CallParams> callParams(Line& l, const std::shared_ptr<linphone::Call>& call);
    QString normalizedTarget(const QString& text, QString* error) const override;

    // A call's media became encrypted, or stayed in clear: the status log is told once per call.
    void onEncryptionChanged(const std::shared_ptr<linphone::Call>& call, bool on);

    TCKestPhoneOptions m_options;
    EngineConfig m_config;
    EngineMessages m_messages{*this};
    EngineAccount m_account{*this};
    EngineVideo m_video{*this, m_options.testPatternCamera};
    EngineRequestFilter m_requestFilter{*this};
    EngineAudioSettings m_audioSettings{*this};
    EngineTransport m_transport{*this};
    EngineMediaEncryption m_encryption{*this, m_options.stateFolder};
    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<LinphoneListener> m_listener;
    CoreLoop m_loop;
    // Whether the loop wakes on the SIP socket (UDP) or keeps the quick pace (TCP, TLS).
    bool m_loopWatchesSip = true;
    std::deque<std::function<void()>> m_events;
    std::array<Line, LineCount> m_lines;
    // Recordings of ended calls, moved into place once liblinphone has released the call and closed the file.
    std::map<const linphone::Call*, Recording> m_closingRecordings;
    int m_pendingOutgoingLine = 0;
    int m_currentLine = 1;
    int m_nextConnectionId = 1;
    quint64 m_nextSequence = 1;
    int m_appliedPort = -1;
    // The address and interface setting the core's socket was bound with.
    QString m_appliedAddress;
    QString m_appliedInterface;
    bool m_initialized = false;
    bool m_flushScheduled = false;
    int m_playbackVolume = 50;
    int m_recordVolume = 50;
    bool m_playbackMuted = false;
    bool m_recordMuted = false;
    int m_levelTick = 0;
    bool m_levelsReported = false;
    // What PlayFile started: into the call of m_playerLine, or on the local speaker when that is 0.
    std::shared_ptr<linphone::Player> m_player;
    std::shared_ptr<linphone::Call> m_playerCall;
    int m_playerLine = 0;
    std::shared_ptr<LinphonePlayerListener> m_playerListener;
    // Without a sound card the microphone is a file that mute cannot silence, and that does not come back
    // once the call's player has played: such a call's player then loops silence (muted) or that file.
    std::map<const linphone::Call*, std::pair<std::shared_ptr<linphone::Player>, QString>> m_mutePlayers;
    QString m_silenceFile;
    // Iterates the core while the GUI thread waits on the database; the GUI thread touches nothing of the engine
    // meanwhile, and joins this thread before it does again.
    std::thread m_server;
    std::mutex m_servingMutex;
    // The transport and port the core listens on.
    QString m_appliedTransport;
    int m_appliedSipPort = -1;
    std::condition_variable m_servingStop;
    bool m_stopServing = false;
};
