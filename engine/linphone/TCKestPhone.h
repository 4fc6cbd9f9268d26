#pragma once

#include "engine/IKestPhone.h"
#include "engine/linphone/CoreLoop.h"
#include "engine/linphone/CoreServer.h"
#include "engine/linphone/EngineAccount.h"
#include "engine/linphone/EngineAudioSettings.h"
#include "engine/linphone/EngineCallQuality.h"
#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/EngineForwarding.h"
#include "engine/linphone/EngineHoldMusic.h"
#include "engine/linphone/EngineLines.h"
#include "engine/linphone/EngineMediaEncryption.h"
#include "engine/linphone/EngineMessages.h"
#include "engine/linphone/EnginePlayback.h"
#include "engine/linphone/EngineRecordings.h"
#include "engine/linphone/EngineRequestFilter.h"
#include "engine/linphone/EngineSoundDevices.h"
#include "engine/linphone/EngineTransport.h"
#include "engine/linphone/EngineVideo.h"
#include "engine/linphone/EngineVolumes.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace linphone {
class Address;
class Call;
class Core;
} // namespace linphone
class LinphoneListener;

// Where one engine keeps its state and which addresses it uses; the program takes the defaults, tests give
// each engine its own folder, address and RTP ports.
struct TCKestPhoneOptions
{
    QString stateFolder;
    // Empty: the configured network interface, or every address.
    QString bindAddress;
    int audioPortMin = 10000;
    int audioPortMax = 20000;
    // What the engine sends when it talks through files; empty means silence. A file given here makes it talk
    // through files even where there is sound.
    QString playFile;
    // Talks through files even where the machine has a sound server or card (tests and benchmarks).
    bool useFiles = false;
    int videoPortMin = 20002;
    int videoPortMax = 30000;
    // Offers the engine's moving test pattern as one more camera (tests and benchmarks).
    bool testPatternCamera = false;
    // How long an incoming call rings before liblinphone gives up on it; tests ring shorter.
    int ringLimitSeconds = 120;
    // How long a consult transfer may take before it counts as failed; tests wait shorter.
    int transferLimitSeconds = 32;
};

// The SIP engine on liblinphone: it implements the engine interface and hands work to parts that own their state
// (the lines and their calls, recordings, playback, volumes, messages, the account, video, the request filter, audio
// settings, the transport, media encryption, the hold music), which reach what they need of it through EngineContext.
// It owns the core: creating, configuring, iterating and ending it, and the queue of events it emits.
//
// Threads: everything runs on the thread that created the engine (the GUI thread). One linphone::Core is
// created, configured and iterated there by a CoreLoop: when its SIP socket is readable, when the engine has
// something queued, and on a timer whose pace follows what is going on (20 ms with calls up). liblinphone calls
// our listener on that thread, sometimes inside iterate() and sometimes inside our own API calls (invite,
// accept, pause, send); the listener only queues what is to be reported; after iterate() the loop posts a
// queued call that emits the queued events in order. No signal is ever emitted from inside one of the engine's
// operations, and the core keeps iterating while a handler runs a modal dialog. While the GUI thread waits on the
// database, a CoreServer iterates the core on a thread of its own instead (ServeWhileBlocked).
class TCKestPhone final : public IKestPhone, private EngineContext
{
    Q_OBJECT

public:
    explicit TCKestPhone(const TCKestPhoneOptions& options, QObject* parent = nullptr);
    ~TCKestPhone() override;

    void Initialize() override;
    void ApplyConfig() override;
    IConfig* Config() override { return &m_config; }

    void SetCurrentLine(int LineId) override { m_lines.SetCurrentLine(LineId); }
    void StartCall(const QString& Destination) override { m_lines.StartCall(Destination); }
    void HangUp(int ConnectionId) override { m_lines.HangUp(ConnectionId); }
    void HangUpLastCall() override { m_lines.HangUpLastCall(); }
    void HangUpLine(int LineId) override { m_lines.HangUpLine(LineId); }
    void AnswerCall() override { m_lines.AnswerCall(); }
    void RejectCall() override { m_lines.RejectCall(); }
    void TransferCall(const QString& Destination) override { m_lines.TransferCall(currentLine(), Destination); }
    void TransferCall(int LineId, const QString& Destination) override { m_lines.TransferCall(LineId, Destination); }
    void TransferCallToLine(int LineId, int TargetLineId) override { m_lines.TransferCallToLine(LineId, TargetLineId); }
    void HoldRetrieveCurrentCall() override { m_lines.HoldRetrieveCall(currentLine()); }
    void HoldRetrieveCall(int LineId) override { m_lines.HoldRetrieveCall(LineId); }
    int JoinToCurrentCall(int LineId) override { return m_lines.JoinToCurrentCall(LineId); }
    void SendTone(const QString& Tone) override { m_lines.SendTone(currentLine(), Tone); }
    void SendTone(int LineId, const QString& Tone) override { m_lines.SendTone(LineId, Tone); }
    void SendTextMessage(const QString& address, const QString& message, int bSendUnicode) override
    {
        m_messages.SendTextMessage(address, message, bSendUnicode);
    }

    int PlayFile(const QString& FilePath) override;
    int PlayFile(int LineId, const QString& FilePath) override;
    int PlayFileLocally(const QString& FilePath) override;
    void StopPlayback() override { m_playback.StopPlayback(); }
    void StartRecording(const QString& FilePath) override { StartRecording(currentLine(), FilePath); }
    void StartRecording(int LineId, const QString& FilePath) override;
    void StopRecording() override { StopRecording(currentLine()); }
    void StopRecording(int LineId) override;
    void SetRecordingMasked(int LineId, bool masked) override;

    int PlaybackVolume() const override { return m_volumes.PlaybackVolume(); }
    void SetPlaybackVolume(int volume) override
    {
        m_volumes.SetPlaybackVolume(volume);
        applyVolumes();
    }
    int RecordVolume() const override { return m_volumes.RecordVolume(); }
    void SetRecordVolume(int volume) override
    {
        m_volumes.SetRecordVolume(volume);
        applyVolumes();
    }
    void SetPlaybackMuted(int muted) override
    {
        m_volumes.SetPlaybackMuted(muted);
        applyVolumes();
    }
    void SetRecordMuted(int muted) override
    {
        m_volumes.SetRecordMuted(muted);
        applyVolumes();
    }

    void ServeWhileBlocked(bool blocked) override;

    QString RetrieveExternalAddress() override;
    QString RetrieveVersion() override;

    // The current line, 1..6.
    int currentLine() const { return m_lines.currentLine(); }
    // The codec the line's call negotiated, as "PCMU/8000"; empty without a call.
    QString callCodec(int lineId) const;
    // The loop that iterates the core (its pace and watched sockets, for tests).
    const CoreLoop& loop() const { return m_loop; }
    // What the line's call carries of video, from its statistics; all empty without video.
    using CallVideo = EngineVideo::CallVideo;
    CallVideo callVideo(int lineId) const;

private:
    // What the engine's parts may ask of it.
    std::shared_ptr<linphone::Core> core() const override { return m_core; }
    std::shared_ptr<LinphoneListener> listener() const override { return m_listener; }
    const EngineConfig& config() const override { return m_config; }
    EngineConfig& config() override { return m_config; }
    std::vector<std::shared_ptr<linphone::Call>> calls() const override { return m_lines.table().calls(); }

    void createCore();
    // Ends every call (reported as ended locally for `why`; nothing is reported when empty) and the core.
    void destroyCore(const QString& why = QString());
    void applyToCore();
    // Files or sound for the core, and what goes with each: the input file, the core's own tones.
    void applyAudioMode(const std::shared_ptr<linphone::Core>& core);
    QString bindAddress() const override;
    QString localIdentity() const override;
    // One turn of the core: false when another thread serves it. The timer's turns also report levels.
    bool onTick(bool fromTimer);
    // Whether the core needs its fast pace: calls, recordings being finished, a player, events to emit.
    bool needsFastPace() const;
    void flushEvents();
    void post(std::function<void()> event) override;
    void notify(const QString& text) override;

    QString localAddress() const;
    QString addressText(const std::shared_ptr<const linphone::Address>& address) const override;
    QString normalizedTarget(const QString& text, QString* error) const override;
    // Volumes and mute to the core, its calls and the stand-in players of calls that talk through files.
    void applyVolumes();

    TCKestPhoneOptions m_options;
    EngineConfig m_config;
    EngineMessages m_messages{*this};
    EngineAccount m_account{*this};
    EngineVideo m_video{*this, m_options.testPatternCamera};
    EngineRequestFilter m_requestFilter{*this};
    EngineAudioSettings m_audioSettings{*this};
    EngineSoundDevices m_sound{*this, m_options.useFiles || !m_options.playFile.isEmpty(),
                               [this] { return m_playback.playing(); }};
    EngineTransport m_transport{*this};
    EngineMediaEncryption m_encryption{*this, m_options.stateFolder};
    EngineRecordings m_recordings{*this, m_options.stateFolder};
    EnginePlayback m_playback{*this, m_options.stateFolder};
    EngineHoldMusic m_holdMusic{*this, m_options.stateFolder};
    EngineVolumes m_volumes{*this};
    EngineCallQuality m_quality{*this};
    EngineForwarding m_forwarding{*this, m_transport};
    EngineLines m_lines{*this,
                        {m_video, m_forwarding, m_transport, m_encryption, m_recordings, m_playback},
                        m_options.ringLimitSeconds,
                        m_options.transferLimitSeconds};
    std::shared_ptr<linphone::Core> m_core;
    std::shared_ptr<LinphoneListener> m_listener;
    CoreLoop m_loop;
    // Whether the loop wakes on the SIP socket (UDP) or keeps the quick pace (TCP, TLS).
    bool m_loopWatchesSip = true;
    std::deque<std::function<void()>> m_events;
    int m_appliedPort = -1;
    // The address and interface setting the core's socket was bound with.
    QString m_appliedAddress;
    QString m_appliedInterface;
    bool m_initialized = false;
    bool m_flushScheduled = false;
    QString m_silenceFile;
    // The calling tone the operator hears while the far end rings, and the silence that takes the place of the
    // core's call-waiting beep (the program rings for a second call itself).
    QString m_ringbackFile;
    QString m_quietFile;
    CoreServer m_server;
    // The transport and port the core listens on.
    QString m_appliedTransport;
    int m_appliedSipPort = -1;
};
