#pragma once

#include "engine/CallQuality.h"
#include "engine/MissedCall.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class IConfig;

// The SIP engine as the window drives it. Lines are numbered 1..LineCount; operations without a line act on the
// engine's current line, those given a line act on that line's call whatever line is current. Events are Qt
// signals raised on the GUI thread, never from inside one of the engine's own operations, so a caller always sees
// "operation returned, then events".
class IKestPhone : public QObject
{
    Q_OBJECT

public:
    static constexpr int LineCount = 6;
    // How often OnCallQuality measures each call.
    static constexpr int QualityIntervalMs = 2000;

    using QObject::QObject;
    ~IKestPhone() override = default;

    // On a running engine this is a restart: every call ends as one ended locally (OnClearedConnection and
    // OnClearedCall "Call completed: ended locally (engine restart)", status 0, recordings finished), then
    // OnInitialized, then OnLineSwiched with the current line, which the engine keeps.
    virtual void Initialize() = 0;
    // A new SIP port starts the engine afresh: calls end as on a restart ("... (SIP port changed)"), and the
    // current line stays.
    virtual void ApplyConfig() = 0;
    virtual IConfig* Config() = 0;

    virtual void SetCurrentLine(int LineId) = 0;
    virtual void StartCall(const QString& Destination) = 0;
    virtual void HangUp(int ConnectionId) = 0;
    virtual void HangUpLastCall() = 0;
    // The line's call, and never another line's.
    virtual void HangUpLine(int LineId) = 0;
    virtual void AnswerCall() = 0;
    virtual void RejectCall() = 0;
    virtual void TransferCall(const QString& Destination) = 0;
    virtual void TransferCall(int LineId, const QString& Destination) = 0;
    // Consult transfer: the call of LineId is handed to the far end of TargetLineId's call (REFER with Replaces), so
    // the two far ends talk to each other and both lines clear. A far end that refuses, cannot, or does not finish
    // within 32 s leaves both calls as they were, and the engine says so (OnPhoneNotify).
    virtual void TransferCallToLine(int LineId, int TargetLineId) = 0;
    virtual void HoldRetrieveCurrentCall() = 0;
    virtual void HoldRetrieveCall(int LineId) = 0;
    // Non-zero when the call of LineId and the current line's call are in one conference; 0 when refused.
    virtual int JoinToCurrentCall(int LineId) = 0;
    // Tone is one of "0".."9", "*", "#".
    virtual void SendTone(const QString& Tone) = 0;
    virtual void SendTone(int LineId, const QString& Tone) = 0;
    virtual void SendTextMessage(const QString& address, const QString& message, int bSendUnicode) = 0;

    // Non-zero when playback started. Into the current line's call when it has one, else on the speaker.
    virtual int PlayFile(const QString& FilePath) = 0;
    virtual int PlayFile(int LineId, const QString& FilePath) = 0;
    // Non-zero when playback started; always on the operator's own speaker, never into a call (replays of
    // stored recordings). StopPlayback and OnPlayFinished work as for PlayFile.
    virtual int PlayFileLocally(const QString& FilePath) = 0;
    virtual void StopPlayback() = 0;
    // A new recording of the current line's call, beside any already running on it; each one lasts until
    // StopRecording or the end of its own call. Never overwrites: an existing file gives "name-2.wav".
    virtual void StartRecording(const QString& FilePath) = 0;
    virtual void StartRecording(int LineId, const QString& FilePath) = 0;
    // Ends the newest recording still running on the current line's call; older ones go on.
    virtual void StopRecording() = 0;
    virtual void StopRecording(int LineId) = 0;
    // While the line's call is masked, every recording of it holds silence (the files keep the call's length) and
    // the tones its far end sends are not reported; the call's end lifts the mask. No call on the line: no effect.
    virtual void SetRecordingMasked(int LineId, bool masked) = 0;

    // Volumes run 0..100; muted is 1, not muted 0.
    virtual int PlaybackVolume() const = 0;
    virtual void SetPlaybackVolume(int volume) = 0;
    virtual int RecordVolume() const = 0;
    virtual void SetRecordVolume(int volume) = 0;
    virtual void SetPlaybackMuted(int muted) = 0;
    virtual void SetRecordMuted(int muted) = 0;

    // The thread that drives the engine is about to wait on something slow (the database), or is back: meanwhile
    // the engine serves SIP from a thread of its own, so callers are answered whatever the database does. Events
    // still reach the GUI thread, in order, once it is back.
    virtual void ServeWhileBlocked(bool /*blocked*/) {}

    virtual QString RetrieveExternalAddress() = 0;
    virtual QString RetrieveVersion() = 0;

signals:
    void OnInitialized(const QString& Msg);
    void OnRegistered(const QString& Msg);
    void OnPhoneNotify(const QString& Msg);
    void OnLineSwiched(int LineId);
    void OnIncomingCall(const QString& AddrFrom, int LineId);
    // A far end handed the call on ReplacedLineId over to AddrFrom (a consult transfer whose target is this phone):
    // the engine has answered AddrFrom's call on LineId itself, in place of that call, which ends. It never rings;
    // ReplacedLineId is 0 when the replaced call has no line any more.
    void OnReplacingCall(const QString& AddrFrom, int LineId, int ReplacedLineId);
    void OnEstablishedCall(const QString& Msg, int LineId);
    void OnClearedCall(const QString& Msg, int Status, int LineId);
    // An incoming call that was not answered, once it is over; LineId is 0 for a call that never got a line (the
    // engine answered busy or forwarded it at once).
    void OnMissedCall(const QString& AddrFrom, int LineId, MissedCallReason Reason);
    void OnEstablishedConnection(const QString& AddrFrom, const QString& AddrTo, int ConnectionId, int LineId);
    void OnClearedConnection(int ConnectionId, int LineId);
    void OnRemoteAlerting(int ConnectionId, int responseCode, const QString& reasonMsg);
    void OnHoldCall(int LineId, int isHeld);
    // Tone is a character code ('#' is 35).
    void OnToneReceived(int Tone, int ConnectionId, int LineId);
    // Level runs 0..32767.
    void OnVolumeUpdated(int IsMicrophone, int Level);
    void OnPlayFinished(const QString& Msg);
    void OnTextMessageReceived(const QString& address, const QString& message);
    void OnTextMessageSentStatus(const QString& address, const QString& reason, int bSuccess);
    // Every QualityIntervalMs for each line whose call is established and not held, with what was measured over about
    // that time; an engine that measures nothing never sends it.
    void OnCallQuality(int LineId, const CallQuality& Quality);
};

// Creates the engine the window owns; throws VontelError when no engine can be created.
using KestPhoneFactory = std::function<std::unique_ptr<IKestPhone>()>;
