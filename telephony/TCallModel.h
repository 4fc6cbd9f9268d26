#pragma once

#include "core/VontelPaths.h"
#include "data/SqlDialect.h"
#include "telephony/TLineInfo.h"

#include <QList>
#include <QObject>
#include <QTimer>

class IKestPhone;
class TCallHistory;

// The six lines and their calls, without a widget: which line is shown, each line's connections, flags, history
// rows, playback and recording, and what the engine's events do to them. The window reads this state and
// renders it when the model says something changed; dialogs stay the window's.
class TCallModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int currentLineId READ currentLineId NOTIFY currentLineChanged)

public:
    static constexpr int LineCount = 6;
    static const QString PlayFinishedPrefix;

    TCallModel(TCallHistory& history, const VontelPaths& paths, QObject* parent = nullptr);

    // Not owned; null while there is no engine.
    void setEngine(IKestPhone* engine) { m_engine = engine; }
    IKestPhone* engine() const { return m_engine; }
    TCallHistory& history() const { return m_history; }
    // Six idle lines, line 1 shown.
    void ResetLines();

    QList<TLineInfo> LinesTbl; // entry n - 1 is line n
    int CurrentLineId = 1;
    bool isAutoAnswerEnabled = false;
    // LIGACAO of the newest history rows still open; 0 when none. Each line keeps the keys of its own call.
    qint64 CurrentReceivedCallId = 0;
    qint64 CurrentPlacedCallId = 0;
    // Rows of ended calls whose FIM is still to be written (a failed write is tried again at the next completion).
    QList<qint64> ReceivedRowsToClose;
    QList<qint64> PlacedRowsToClose;

    int currentLineId() const { return CurrentLineId; }
    TLineInfo& GetLine(int LineId);
    TLineInfo& GetCurrentLine();

    // The status log with the call-completion hook, and the plain append for remote texts.
    void LogStatus(const QString& Text);
    void AppendStatusLine(const QString& Text);

    // Lines and connections.
    void SelectLine(int LineId);
    void OnLineSwitched(int LineId);
    void OnEstablishedConnection(const QString& AddrFrom, const QString& AddrTo, int ConnId, int LineId);
    void OnClearedConnection(int ConnId, int LineId);

    // Placing, answering and ending calls. ConnId 0 hangs up the line's last call.
    void HangUp(int ConnId);
    void PlaceCall(const QString& address);
    void OnEstablishedCall(const QString& Msg, int LineId);
    void OnClearedCall(const QString& Msg, int Status, int LineId);
    // After the operator's yes: clearedBefore is the line's ClearedCalls when the call rang.
    void AnswerIncomingCall(const QString& AddrFrom, int LineId, quint64 clearedBefore);
    void RefuseIncomingCall(int LineId);

    // In-call state.
    void OnToneReceived(int Tone, int LineId);
    void ToggleHold();
    // True when both calls are in one conference and the chosen line's parties now show on the current line.
    bool JoinLine(int chosenId);
    // StopPlayback acts only on a line that plays.
    void StopPlayback(int LineId);
    void StartPlayback(int LineId, const QString& file);
    void OnPlayFinished(const QString& Msg);
    void StopRecording(int LineId);
    void StartRecording(int LineId, const QString& file);

    // History rows.
    void ScheduleRowClosing(TLineInfo& line);
    void CloseOpenHistoryRows();
    // Program exit: every row still open gets its end time now; errors are only logged.
    void CloseAllHistoryRowsAtExit();
    void KeepRowForLater(TLineInfo& line, HistoryTable table, const QString& Number);
    void WritePendingRows();

signals:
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
    void statusLine(const QString& text);
    // Rows wait on the workstation or for their end: time for WritePendingRows.
    void pendingRowsDue();

private:
    IKestPhone& engineOrThrow() const;

    TCallHistory& m_history;
    VontelPaths m_paths;
    IKestPhone* m_engine = nullptr;
    // Tries the database again while rows or ends wait on this workstation.
    QTimer m_pendingRowsRetry;
};
