#pragma once

#include "engine/MissedCall.h"
#include "engine/linphone/ConsultTransfer.h"
#include "engine/linphone/LineTable.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace linphone {
class Call;
class CallParams;
} // namespace linphone
namespace CallEnd {
struct Facts;
} // namespace CallEnd
class EngineContext;
class EngineForwarding;
class EngineMediaEncryption;
class EnginePlayback;
class EngineRecordings;
class EngineTransport;
class EngineVideo;
class LinphoneCallListener;

// The six lines and their calls: which call is on which line, the current line, placing, answering, holding,
// transferring and joining calls, and what each call's states mean for the window. What a call's media do is
// handed to the recordings, the playback, video and media encryption as the call goes. Its events reach the
// engine's interface through its signals.
class EngineLines final : public QObject
{
    Q_OBJECT

public:
    static constexpr int LineCount = LineTable::LineCount;

    struct Parts
    {
        EngineVideo& video;
        EngineForwarding& forwarding;
        EngineTransport& transport;
        EngineMediaEncryption& encryption;
        EngineRecordings& recordings;
        EnginePlayback& playback;
    };
    // ringLimitSeconds: how long an incoming call rings before liblinphone gives up on it; transferLimitSeconds: how
    // long a consult transfer may take before it counts as failed.
    EngineLines(EngineContext& engine, const Parts& parts, int ringLimitSeconds, int transferLimitSeconds,
                QObject* parent = nullptr);
    ~EngineLines() override;

    void SetCurrentLine(int LineId);
    void StartCall(const QString& Destination);
    void HangUp(int ConnectionId);
    void HangUpLastCall();
    void HangUpLine(int LineId);
    void AnswerCall();
    void RejectCall();
    void TransferCall(int LineId, const QString& Destination);
    void TransferCallToLine(int LineId, int TargetLineId);
    void HoldRetrieveCall(int LineId);
    int JoinToCurrentCall(int LineId);
    void SendTone(int LineId, const QString& Tone);

    // From the core's listener.
    void onCallState(const std::shared_ptr<linphone::Call>& call, int state);
    void onDtmf(const std::shared_ptr<linphone::Call>& call, int dtmf);
    void onEncryptionChanged(const std::shared_ptr<linphone::Call>& call, bool on);
    // The transfer state of a call this engine asked to transfer (linphone::Call::State).
    void onTransferState(const std::shared_ptr<linphone::Call>& call, int state);
    // From the timer's turns of the core: calls that rang unanswered long enough are forwarded.
    void forwardUnanswered();
    // From the timer's turns of the core: a consult transfer that took too long fails, and one that succeeded ends
    // what is left of its calls.
    void followTransfer();

    // The core is about to end every call: each is reported as ended locally for `why` (nothing when empty).
    void endingAll(const QString& why);
    // The core is gone: calls it did not end are reported (as above) and their recordings finished.
    void clearAll(const QString& why);

    // Reports a line outside 1..LineCount to the status log, naming the operation.
    bool validLine(int lineId, const char* operation);
    int currentLine() const { return m_currentLine; }
    // Which call is on which line.
    const LineTable& table() const { return m_lines; }

signals:
    void lineSwitched(int LineId);
    void incomingCall(const QString& AddrFrom, int LineId);
    void replacingCall(const QString& AddrFrom, int LineId, int ReplacedLineId);
    void establishedConnection(const QString& AddrFrom, const QString& AddrTo, int ConnId, int LineId);
    void remoteAlerting(int ConnId, int responseCode, const QString& reasonMsg);
    void callEstablished(const QString& Msg, int LineId);
    void holdChanged(int LineId, int isHeld);
    void toneReceived(int Tone, int ConnId, int LineId);
    void clearedConnection(int ConnId, int LineId);
    void clearedCall(const QString& Msg, int Status, int LineId);
    void missedCall(const QString& AddrFrom, int LineId, MissedCallReason Reason);

private:
    using Line = LineTable::Line;

    Line& line(int lineId) { return m_lines.line(lineId); }

    void reportConnection(int lineId);
    void reportHold(int lineId, bool held);
    // The free line an incoming call rings on; 0 when the engine refused or forwarded it itself.
    int admitIncoming(const std::shared_ptr<linphone::Call>& call);
    void reportMissed(int lineId, const CallEnd::Facts& facts, int status);
    void clearLine(int lineId, const std::shared_ptr<linphone::Call>& call);
    // The line's call ended: reported now, or once the consult transfer it belongs to has its outcome.
    void lineEnded(int lineId, const std::shared_ptr<linphone::Call>& call);
    // The consult transfer has its outcome: the status log hears of a failure, lines whose end waited are reported.
    void transferDecided();
    // The engine's call listener on the line's call, once.
    void listenTo(int lineId);
    // The dialog tags of a call, from one of its ACKs.
    void onAck(const std::shared_ptr<linphone::Call>& call, const QString& from, const QString& to, bool received);
    // Sends the REFER with Replaces that hands the line's call to the far end of the target line's call.
    bool referToTarget(Line& line, const Line& target);
    // An incoming INVITE whose Replaces header names none of our calls: the reason it is refused; empty otherwise.
    static QString unmatchedReplaces(const std::shared_ptr<linphone::Call>& call);
    void hangUpLine(int lineId);
    void autoAnswer(int lineId);
    void mediaStreamsRunning(int lineId);
    void forgetCallLog(const std::shared_ptr<linphone::Call>& call);
    std::shared_ptr<linphone::CallParams> callParams(int lineId, const std::shared_ptr<linphone::Call>& call);

    EngineContext& m_engine;
    Parts m_parts;
    LineTable m_lines;
    int m_currentLine = 1;
    int m_ringLimitSeconds;
    ConsultTransfer m_transfer;
    std::shared_ptr<LinphoneCallListener> m_callListener;
};
