#pragma once

#include "core/VontelPaths.h"
#include "telephony/TCallQualityTracker.h"
#include "telephony/TCallRows.h"
#include "telephony/TLineInfo.h"
#include "telephony/TMissedCallTracker.h"

#include <QList>
#include <QObject>

#include <functional>
#include <vector>

class IKestPhone;
class TCallHistory;
class TMissedCalls;

// The six lines and their calls, without a widget: which line is shown, each line's connections, flags, history
// rows, playback and recording. It takes the engine's events itself and says what changed; the window renders
// that, owns the dialogs and calls the operations below, each for the line it acts on.
class TCallModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int currentLineId READ currentLineId NOTIFY currentLineChanged)

public:
    static const QString PlayFinishedPrefix;

    TCallModel(TCallHistory& history, const VontelPaths& paths, QObject* parent = nullptr);

    // Not owned; null while there is no engine.
    void setEngine(IKestPhone* engine) { m_engine = engine; }
    IKestPhone* engine() const { return m_engine; }
    TCallHistory& history() const { return m_history; }
    // Start-up: the model's handlers of the engine's events are attached, each through the error guard; an event
    // raised before this is not handled.
    void AttachEngineHandlers();
    // Six idle lines, line 1 shown.
    void ResetLines();

    // The lines as they stand; entry n - 1 is line n.
    const std::vector<TLineInfo>& lines() const { return m_lines; }
    int currentLineId() const { return m_currentLineId; }
    // A line outside 1..LineCount is an error.
    const TLineInfo& GetLine(int LineId) const;
    const TLineInfo& GetCurrentLine() const { return GetLine(m_currentLineId); }
    // Whether any line has a call: ringing, being placed, up (held or not), or a party still connected.
    bool hasCalls() const;
    // Copy of the engine configuration's AutoAnswerEnabled: the engine answers on its own, the model asks nothing.
    bool isAutoAnswerEnabled() const { return m_autoAnswer; }
    void setAutoAnswerEnabled(bool enabled) { m_autoAnswer = enabled; }
    // LIGACAO of the newest history rows still open; 0 when none. Each line keeps the keys of its own call.
    qint64 currentReceivedCallId() const { return m_rows.currentReceivedCallId(); }
    qint64 currentPlacedCallId() const { return m_rows.currentPlacedCallId(); }
    // Rows of ended calls whose FIM is still to be written (a failed write is tried again at the next completion).
    const QList<qint64>& receivedRowsToClose() const { return m_rows.receivedRowsToClose(); }
    const QList<qint64>& placedRowsToClose() const { return m_rows.placedRowsToClose(); }

    // Incoming calls that were not answered.
    TMissedCallTracker& missedCalls() { return m_missed; }
    // Each line's call quality, from the engine's measures.
    const TCallQualityTracker& quality() const { return m_quality; }
    TCallQualityTracker& quality() { return m_quality; }
    // Where missed calls are written; not owned, null while there is none.
    void setMissedCallStore(TMissedCalls* store);
    // The operator steps away or comes back: the engine refuses calls meanwhile; the status log says so.
    void SetDoNotDisturb(bool away);

    // The status log with the call-completion hook, and the plain append for remote texts.
    void LogStatus(const QString& Text);
    void AppendStatusLine(const QString& Text);

    // The operator's operations. The shown line moves at once; the engine reports the switch afterwards.
    void SelectLine(int LineId);
    // On the shown line, which is the engine's current line.
    void PlaceCall(const QString& address);
    // ConnId 0 hangs up the line's call.
    void HangUp(int LineId, int ConnId);
    // The operator's answer to the incomingCall of that line.
    void AnswerIncomingCall(int LineId);
    void RefuseIncomingCall(int LineId);
    void SendTone(int LineId, const QString& Tone);
    void ToggleHold(int LineId);
    void TransferCall(int LineId, const QString& Destination);
    // The call of LineId goes to the far end of TargetLineId's established call; both lines clear once it is done.
    void TransferCallToLine(int LineId, int TargetLineId);
    // Lines other than LineId whose call is established (held or not): where its call may be handed.
    QList<int> ConsultTransferLines(int LineId) const;
    // True when both calls are in one conference and the chosen line's parties now show on the shown line.
    bool JoinLine(int chosenId);
    // StopPlayback acts only on a line that plays.
    void StopPlayback(int LineId);
    void StartPlayback(int LineId, const QString& file);
    void StopRecording(int LineId);
    void StartRecording(int LineId, const QString& file);
    // Masks the recordings of the line's established call, or lifts the mask; a line without one is an error.
    void SetRecordingMasked(int LineId, bool masked);

    // Program exit: every row still open gets its end time now; errors are only logged.
    void CloseAllHistoryRowsAtExit();
    // Silent, from a timer while something waits and once at start-up: ends and rows kept on this workstation are
    // written to the server.
    void WritePendingRows();

signals:
    // A caller rings on that line and the model has all it needs: the window asks the operator and answers with
    // AnswerIncomingCall or RefuseIncomingCall for the line.
    void incomingCall(int LineId, const QString& AddrFrom);
    // A call was answered, by the operator or by the engine itself; ligacao is its history row, 0 when it has none
    // (yet).
    void callAnswered(int LineId, const QString& AddrFrom, qint64 ligacao);
    void currentLineChanged(int LineId);
    // A line's call flags changed (its button, and the call controls when it is the shown line).
    void lineChanged(int LineId);
    void connectionAdded(int ConnId, const QString& address);
    void connectionRemoved(int ConnId);
    // The shown line's parties changed all at once.
    void connectionsReset();
    // The caller of that line went away: his dialogs are done.
    void callerGone(int LineId);
    void userInputChanged(int LineId);
    void holdChanged(int LineId, bool held);
    void playbackChanged(int LineId, bool playing);
    void recordingChanged(int LineId, bool recording);
    void recordingMaskChanged(int LineId, bool masked);
    // The line's quality figures or their verdict changed (its button).
    void qualityChanged(int LineId);
    void statusLine(const QString& text);
    // An engine event's handler failed; the text is for the standard error display.
    void handlerFailed(const QString& text);

private:
    // The engine's events, as the window once handled them.
    void KestPhone_OnInitialized(const QString& Msg);
    void KestPhone_OnLineSwitched(int LineId);
    void KestPhone_OnEstablishedCall(const QString& Msg, int LineId);
    void KestPhone_OnIncomingCall(const QString& AddrFrom, int LineId);
    void KestPhone_OnClearedCall(const QString& Msg, int Status, int LineId);
    void KestPhone_OnRegistered(const QString& Msg);
    void KestPhone_OnPlayFinished(const QString& Msg);
    void KestPhone_OnEstablishedConnection(const QString& AddrFrom, const QString& AddrTo, int ConnId, int LineId);
    void KestPhone_OnClearedConnection(int ConnId, int LineId);
    void KestPhone_OnNotify(const QString& Msg);
    void KestPhone_OnToneReceived(int Tone, int ConnId, int LineId);
    void KestPhone_OnTextMessageReceived(const QString& address, const QString& message);
    void KestPhone_OnRemoteAlerting(int ConnId, int responseCode, const QString& reasonMsg);
    void KestPhone_OnHoldCall(int LineId, int isHeld);
    void KestPhone_OnTextMessageSentStatus(const QString& address, const QString& reason, int bSuccess);
    void KestPhone_OnMissedCall(const QString& AddrFrom, int LineId, MissedCallReason Reason);
    void KestPhone_OnReplacingCall(const QString& AddrFrom, int LineId, int ReplacedLineId);
    void takeAnsweredCall(int LineId, bool callerLeft);
    void KestPhone_OnCallQuality(int LineId, const CallQuality& Quality);
    template <typename... Args>
    void bindEngine(void (IKestPhone::*signal)(Args...), void (TCallModel::*handler)(Args...));
    // Runs a handler of the engine or the timer; an error becomes handlerFailed.
    void runHandler(const std::function<void()>& handler);

    IKestPhone& engineOrThrow() const;
    TLineInfo& line(int LineId);

    TCallHistory& m_history;
    VontelPaths m_paths;
    IKestPhone* m_engine = nullptr;
    // Never shared, so a line handed out by reference stays the model's while the model writes to it.
    std::vector<TLineInfo> m_lines;
    int m_currentLineId = 1;
    bool m_autoAnswer = false;
    // Each call's history rows, and those that wait on this workstation.
    TCallRows m_rows;
    TMissedCallTracker m_missed;
    TCallQualityTracker m_quality;
};
