#pragma once

#include "engine/linphone/LineTable.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace linphone {
class Call;
class CallParams;
} // namespace linphone
class EngineContext;
class EngineMediaEncryption;
class EnginePlayback;
class EngineRecordings;
class EngineTransport;
class EngineVideo;

// The six lines and their calls: which call is on which line, the current line, placing, answering, holding,
// transferring and joining calls, and what each call's states mean for the window. What a call's media do is
// handed to the recordings, the playback, video and media encryption as the call goes. Its events reach the
// engine's interface through its signals.
class EngineLines final : public QObject
{
    Q_OBJECT

public:
    // How long an incoming call rings before liblinphone gives up on it.
    static constexpr int IncomingTimeoutSeconds = 120;
    static constexpr int LineCount = LineTable::LineCount;

    struct Parts
    {
        EngineVideo& video;
        EngineTransport& transport;
        EngineMediaEncryption& encryption;
        EngineRecordings& recordings;
        EnginePlayback& playback;
    };
    EngineLines(EngineContext& engine, const Parts& parts, QObject* parent = nullptr);

    void SetCurrentLine(int LineId);
    void StartCall(const QString& Destination);
    void HangUp(int ConnectionId);
    void HangUpLastCall();
    void HangUpLine(int LineId);
    void AnswerCall();
    void RejectCall();
    void TransferCall(int LineId, const QString& Destination);
    void HoldRetrieveCall(int LineId);
    int JoinToCurrentCall(int LineId);
    void SendTone(int LineId, const QString& Tone);

    // From the core's listener.
    void onCallState(const std::shared_ptr<linphone::Call>& call, int state);
    void onDtmf(const std::shared_ptr<linphone::Call>& call, int dtmf);
    void onEncryptionChanged(const std::shared_ptr<linphone::Call>& call, bool on);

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
    void establishedConnection(const QString& AddrFrom, const QString& AddrTo, int ConnId, int LineId);
    void remoteAlerting(int ConnId, int responseCode, const QString& reasonMsg);
    void callEstablished(const QString& Msg, int LineId);
    void holdChanged(int LineId, int isHeld);
    void toneReceived(int Tone, int ConnId, int LineId);
    void clearedConnection(int ConnId, int LineId);
    void clearedCall(const QString& Msg, int Status, int LineId);

private:
    using Line = LineTable::Line;

    Line& line(int lineId) { return m_lines.line(lineId); }

    void reportConnection(int lineId);
    void reportHold(int lineId, bool held);
    void clearLine(int lineId, const std::shared_ptr<linphone::Call>& call);
    void hangUpLine(int lineId);
    void autoAnswer(int lineId);
    void mediaStreamsRunning(int lineId);
    void forgetCallLog(const std::shared_ptr<linphone::Call>& call);
    std::shared_ptr<linphone::CallParams> callParams(int lineId, const std::shared_ptr<linphone::Call>& call);

    EngineContext& m_engine;
    Parts m_parts;
    LineTable m_lines;
    int m_currentLine = 1;
};
