/*
 * Stands in for the phone engine in tests. Operations end in record, which appends to calls, and
 * the embedded configuration writes to the same list, so one sequence shows how the two were
 * interleaved. Public members script the answers and failures, and are read at the moment of each
 * call, so a test may change them midway. Operations have no effect on one another: a StartCall is
 * followed by an event only if the test emits one.
 */
#pragma once

#include "engine/IKestPhone.h"
#include "tests/support/ScriptedConfig.h"

#include <QStringList>

// A scripted engine: records every operation with its arguments, in order ("StopRecording(2)" for line 2's call),
// and lets a test raise any event (the signals are public: emit engine->OnIncomingCall(...)).
class ScriptedKestPhone final : public IKestPhone
{
    Q_OBJECT

public:
    ScriptedKestPhone() = default;

    // Grows until the test clears it. Clearing it between steps makes count cover only what came
    // after.
    QStringList calls;
    // Must stay declared after calls: it holds a pointer to that list, and members are destroyed
    // in reverse order, so the list outlives it.
    ScriptedConfig config{&calls};
    // Shared by PlayFile in both forms and by PlayFileLocally; failPlayFile makes all three throw
    // instead.
    int playFileResult = 1;
    int playbackVolume = 50;
    int recordVolume = 50;
    bool failInitialize = false;
    bool failApplyConfig = false;
    bool failPlayFile = false;
    QString externalAddress = QStringLiteral("127.0.0.1");
    QString version = QStringLiteral("Scripted 1.0");

    // How many recorded operations start with the prefix, "StopRecording" or "StartCall(" say.
    int count(const QString& prefix) const;
    // Operations of the engine only, without the configuration's.
    QStringList operations() const;

    void Initialize() override;
    void ApplyConfig() override;
    // Points to the member above, which the phone owns: callers must not delete it or keep it
    // longer than the phone. Asking for it is not logged.
    IConfig* Config() override { return &config; }
    void SetCurrentLine(int LineId) override { record("SetCurrentLine", LineId); }
    void StartCall(const QString& Destination) override { record("StartCall", Destination); }
    // Takes a connection, not a line. "HangUp(3)" and "HangUpLine(3)" are different entries, and
    // the prefix "HangUp" counts both.
    void HangUp(int ConnectionId) override { record("HangUp", ConnectionId); }
    void HangUpLastCall() override { record("HangUpLastCall"); }
    void HangUpLine(int LineId) override { record("HangUpLine", LineId); }
    void AnswerCall() override { record("AnswerCall"); }
    void RejectCall() override { record("RejectCall"); }
    void TransferCall(const QString& Destination) override { record("TransferCall", Destination); }
    void TransferCall(int LineId, const QString& Destination) override { record("TransferCall", LineId, Destination); }
    void TransferCallToLine(int LineId, int TargetLineId) override
    {
        record("TransferCallToLine", LineId, QString::number(TargetLineId));
    }
    void HoldRetrieveCurrentCall() override { record("HoldRetrieveCurrentCall"); }
    void HoldRetrieveCall(int LineId) override { record("HoldRetrieveCall", LineId); }
    // What JoinToCurrentCall returns, whichever line is asked for.
    int joinResult = 1;
    int JoinToCurrentCall(int LineId) override
    {
        record("JoinToCurrentCall", LineId);
        return joinResult;
    }
    void SendTone(const QString& Tone) override { record("SendTone", Tone); }
    void SendTone(int LineId, const QString& Tone) override { record("SendTone", LineId, Tone); }
    void SendTextMessage(const QString& address, const QString& message, int bSendUnicode) override;
    int PlayFile(const QString& FilePath) override;
    int PlayFile(int LineId, const QString& FilePath) override;
    int PlayFileLocally(const QString& FilePath) override;
    void StopPlayback() override { record("StopPlayback"); }
    void StartRecording(const QString& FilePath) override { record("StartRecording", FilePath); }
    void StartRecording(int LineId, const QString& FilePath) override { record("StartRecording", LineId, FilePath); }
    void StopRecording() override { record("StopRecording"); }
    void StopRecording(int LineId) override { record("StopRecording", LineId); }
    void SetRecordingMasked(int LineId, bool masked) override
    {
        // Logged as "SetRecordingMasked(2,on)"; the state itself is not kept.
        record("SetRecordingMasked", LineId, masked ? QStringLiteral("on") : QStringLiteral("off"));
    }
    // Reading a volume is not logged, unlike setting it.
    int PlaybackVolume() const override { return playbackVolume; }
    void SetPlaybackVolume(int volume) override;
    int RecordVolume() const override { return recordVolume; }
    void SetRecordVolume(int volume) override;
    void SetPlaybackMuted(int muted) override { record("SetPlaybackMuted", muted); }
    void SetRecordMuted(int muted) override { record("SetRecordMuted", muted); }
    QString RetrieveExternalAddress() override;
    QString RetrieveVersion() override;

private:
    void record(const char* name, const QVariant& argument = {});
    // What every play operation answers: the scripted result, or the scripted failure.
    int playAnswer() const;
    // An operation on a line's call: "Name(line,argument)".
    void record(const char* name, int LineId, const QString& argument);
};
