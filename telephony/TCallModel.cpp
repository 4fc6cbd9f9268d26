#include "telephony/TCallModel.h"

#include "core/LocalFiles.h"
#include "core/Logging.h"
#include "core/VontelError.h"
#include "data/TCallHistory.h"
#include "engine/IKestPhone.h"
#include "telephony/CallerDigits.h"

#include <QSet>

const QString TCallModel::PlayFinishedPrefix = QStringLiteral("Play Finalizada na Linha: ");

TCallModel::TCallModel(TCallHistory& history, const VontelPaths& paths, QObject* parent)
    : QObject(parent), m_history(history), m_paths(paths)
{
    m_pendingRowsRetry.setInterval(15000);
    connect(&m_pendingRowsRetry, &QTimer::timeout, this, &TCallModel::pendingRowsDue);
    connect(&m_history, &TCallHistory::statusLine, this, &TCallModel::statusLine);
}

void TCallModel::ResetLines()
{
    CurrentLineId = 1;
    LinesTbl.clear();
    for (int n = 1; n <= LineCount; ++n) {
        TLineInfo line;
        line.Id = n;
        LinesTbl.append(line);
    }
}

IKestPhone& TCallModel::engineOrThrow() const
{
    if (!m_engine)
        throw VontelError(QStringLiteral("O motor SIP não está disponível"));
    return *m_engine;
}

TLineInfo& TCallModel::GetLine(int LineId)
{
    if (LineId < 1 || LineId > LinesTbl.size())
        throw VontelError(QStringLiteral("Linha inexistente: %1").arg(LineId));
    return LinesTbl[LineId - 1];
}

TLineInfo& TCallModel::GetCurrentLine()
{
    return GetLine(CurrentLineId);
}

void TCallModel::LogStatus(const QString& Text)
{
    // The call-completion hook; an error in it ends the call before the line is appended. It does not stop the
    // recording: the engine ends each call's recordings with that call, and a stop here would cut short the
    // recording of the call on the shown line when a call on another line completes.
    if (Text.contains(QStringLiteral("Call completed")))
        CloseOpenHistoryRows();
    emit statusLine(Text);
}

// Lines carrying a remote party's text come here directly, so they can never trigger the hook.
void TCallModel::AppendStatusLine(const QString& Text)
{
    emit statusLine(Text);
}

// The list and the controls follow when the engine reports the switch.
void TCallModel::SelectLine(int LineId)
{
    CurrentLineId = LineId;
    engineOrThrow().SetCurrentLine(LineId);
}

void TCallModel::OnLineSwitched(int LineId)
{
    GetLine(LineId);
    CurrentLineId = LineId;
    emit currentLineChanged(LineId);
}

void TCallModel::OnEstablishedConnection(const QString& AddrFrom, const QString& AddrTo, int ConnId, int LineId)
{
    TLineInfo& line = GetLine(LineId);
    const QString address = line.IsCalling ? AddrTo : AddrFrom;
    if (line.Connections.contains(ConnId))
        throw VontelError(QStringLiteral("Conexão %1 já existe na linha %2").arg(ConnId).arg(LineId));
    line.Connections.insert(ConnId, address);
    if (LineId == CurrentLineId)
        emit connectionAdded(ConnId, address);
}

void TCallModel::OnClearedConnection(int ConnId, int LineId)
{
    // After a join the party's entry lives on the line it was joined into, while the engine still names the party's
    // own line: the line that lists the connection is the one it leaves.
    int holder = LineId;
    if (!GetLine(LineId).Connections.contains(ConnId)) {
        for (int line = 1; line <= int(LinesTbl.size()); ++line) {
            if (GetLine(line).Connections.contains(ConnId)) {
                holder = line;
                break;
            }
        }
    }
    const bool known = GetLine(holder).Connections.remove(ConnId) > 0;
    if (holder == CurrentLineId)
        emit connectionRemoved(ConnId);
    if (known)
        emit callerGone(holder);
}

// The flags, buttons and log change only when the engine reports the call cleared.
void TCallModel::HangUp(int ConnId)
{
    if (ConnId != 0)
        engineOrThrow().HangUp(ConnId);
    else
        engineOrThrow().HangUpLastCall();
}

void TCallModel::PlaceCall(const QString& address)
{
    TLineInfo& line = GetCurrentLine();
    LogStatus(QStringLiteral("Chamando ") + address + QStringLiteral("..."));
    line.IsCalling = true;
    emit lineChanged(line.Id);
    engineOrThrow().StartCall(address);

    if (m_history.serverName().isEmpty())
        return;
    const qint64 ligacao = OpenHistoryRow(line, HistoryTable::Placed, address);
    CurrentPlacedCallId = ligacao;
    line.PlacedCallId = ligacao;
    engineOrThrow().StartRecording(m_paths.placedRecordingBase(ligacao));
}

void TCallModel::OnEstablishedCall(const QString& Msg, int LineId)
{
    TLineInfo& line = GetLine(LineId);
    line.UserInputString.clear();
    line.IsCallEstablished = true;
    line.IsCalling = false;
    if (LineId == CurrentLineId)
        LogStatus(Msg);
    emit lineChanged(LineId);
}

void TCallModel::OnClearedCall(const QString& Msg, int Status, int LineId)
{
    TLineInfo& line = GetLine(LineId);
    line.IsCallEstablished = false;
    line.IsCalling = false;
    ++line.ClearedCalls;
    // A hold flag left over would make the next call on this line start with "Recuperar".
    line.IsCallHeld = false;
    // The engine ends every recording of a call with the call; the record button must not offer "Parar" for it.
    if (line.IsCallRecordStarted) {
        line.IsCallRecordStarted = false;
        emit recordingChanged(LineId, false);
    }
    emit lineChanged(LineId);
    // This call's rows, and only they, get their end: other lines may still be talking.
    ScheduleRowClosing(line);
    if (!line.PendingRowId.isEmpty()) {
        m_history.SetPendingRowEnd(line.PendingRowId);
        line.PendingRowId.clear();
    }
    LogStatus(Msg + QStringLiteral(". Linha: ") + QString::number(LineId) + QStringLiteral(". Status: ") +
              QString::number(Status));
    // Also a call that ended without "Call completed" (answered, then lost before it was established).
    CloseOpenHistoryRows();
}

void TCallModel::AnswerIncomingCall(const QString& AddrFrom, int LineId, quint64 clearedBefore)
{
    // Answering acts on the engine's current line; CurrentLineId follows the engine's event, and the switch holds
    // the call the operator leaves.
    IKestPhone& engine = engineOrThrow();
    engine.SetCurrentLine(LineId);
    engine.AnswerCall();
    LocalFiles::removeFile(m_paths.callerNumberFile());
    const QString digits = CallerDigits(AddrFrom);
    // Written before the database steps: other programs learn the caller whatever the database does.
    LocalFiles::writeLine(m_paths.callerNumberFile(), digits);
    if (m_history.serverName().isEmpty())
        return;
    const qint64 ligacao = OpenHistoryRow(GetLine(LineId), HistoryTable::Received, digits);
    CurrentReceivedCallId = ligacao;
    TLineInfo& line = GetLine(LineId);
    line.ReceivedCallId = ligacao;
    engine.StartRecording(m_paths.receivedRecordingBase(ligacao));
    // The caller left before the answer reached him: his row ends now, as his call did.
    if (line.ClearedCalls != clearedBefore) {
        ScheduleRowClosing(line);
        CloseOpenHistoryRows();
    }
}

// A refused caller, or one who gave up, never touches the call the operator is on: the line shown stays, and the
// call on it is not held. Only a call ringing on the shown line is refused through the engine's current line.
void TCallModel::RefuseIncomingCall(int LineId)
{
    if (LineId == CurrentLineId) {
        engineOrThrow().SetCurrentLine(LineId);
        engineOrThrow().RejectCall();
        return;
    }
    // The caller's connection, reported while his call rang; none left means he has already gone.
    const TLineInfo& line = GetLine(LineId);
    if (!line.Connections.isEmpty() && !line.IsCallEstablished)
        engineOrThrow().HangUp(line.Connections.lastKey());
}

void TCallModel::OnToneReceived(int Tone, int LineId)
{
    TLineInfo& line = GetLine(LineId);
    // A code that names no character adds nothing rather than a replacement mark.
    if (Tone < 0 || Tone > 0x10FFFF || QChar::isSurrogate(char32_t(Tone)))
        return;
    const char32_t code = char32_t(Tone);
    line.UserInputString.append(QString::fromUcs4(&code, 1));
    emit userInputChanged(LineId);
}

// The caption changes at once; the engine's hold event only reaches the status log.
void TCallModel::ToggleHold()
{
    TLineInfo& line = GetCurrentLine();
    engineOrThrow().HoldRetrieveCurrentCall();
    line.IsCallHeld = !line.IsCallHeld;
    emit holdChanged(line.Id, line.IsCallHeld);
}

bool TCallModel::JoinLine(int chosenId)
{
    TLineInfo& chosen = GetLine(chosenId);
    TLineInfo& current = GetCurrentLine();
    if (!chosen.IsCallEstablished)
        return false;
    // The engine is asked first: the list shows joined parties only when they really are in one conference.
    if (engineOrThrow().JoinToCurrentCall(chosenId) == 0)
        return false;
    // Connection ids are the engine's and unique, so a clash means stale data: the entry already listed stays.
    for (auto it = chosen.Connections.cbegin(); it != chosen.Connections.cend(); ++it) {
        if (!current.Connections.contains(it.key()))
            current.Connections.insert(it.key(), it.value());
    }
    chosen.Connections.clear();
    emit connectionsReset();
    return true;
}

void TCallModel::StopPlayback(int LineId)
{
    TLineInfo& line = GetLine(LineId);
    if (!line.IsCallPlayStarted)
        return;
    engineOrThrow().StopPlayback();
    line.IsCallPlayStarted = false;
    emit playbackChanged(LineId, false);
}

void TCallModel::StartPlayback(int LineId, const QString& file)
{
    if (engineOrThrow().PlayFile(file) == 0)
        return;
    // The operator names the file, so its name must not pass for an engine's "Call completed" line.
    AppendStatusLine(file);
    GetLine(LineId).IsCallPlayStarted = true;
    emit playbackChanged(LineId, true);
}

// Only a message naming a line 1..6 after the prefix resets that line; every message is logged.
void TCallModel::OnPlayFinished(const QString& Msg)
{
    const qsizetype at = Msg.indexOf(PlayFinishedPrefix);
    if (at >= 0) {
        const QString rest = Msg.mid(at + PlayFinishedPrefix.size());
        bool isNumber = false;
        const int LineId = rest.toInt(&isNumber);
        if (isNumber && LineId >= 1 && LineId <= LinesTbl.size())
            StopPlayback(LineId);
    } else if (Msg == QStringLiteral("Play Finalizada")) {
        // A file played with no call (on the speaker) names no line. The engine plays one file at a time, so
        // whichever line started it is done playing.
        for (const TLineInfo& line : LinesTbl)
            StopPlayback(line.Id);
    }
    LogStatus(Msg);
}

void TCallModel::StopRecording(int LineId)
{
    engineOrThrow().StopRecording();
    emit recordingChanged(LineId, false);
    LogStatus(QStringLiteral("Gravação Paralizada"));
    GetLine(LineId).IsCallRecordStarted = false;
}

void TCallModel::StartRecording(int LineId, const QString& file)
{
    engineOrThrow().StartRecording(file);
    emit recordingChanged(LineId, true);
    AppendStatusLine(QStringLiteral("Gravando ") + file);
    GetLine(LineId).IsCallRecordStarted = true;
}

void TCallModel::ScheduleRowClosing(TLineInfo& line)
{
    if (line.ReceivedCallId > 0)
        ReceivedRowsToClose.append(line.ReceivedCallId);
    if (line.PlacedCallId > 0)
        PlacedRowsToClose.append(line.PlacedCallId);
    line.ReceivedCallId = 0;
    line.PlacedCallId = 0;
    // A row whose end cannot be written now is tried again while the program runs, not only at the next call.
    if (!ReceivedRowsToClose.isEmpty() || !PlacedRowsToClose.isEmpty())
        m_pendingRowsRetry.start();
}

// Part of the call-completion hook: the rows of calls that have ended, received ones first. A row leaves the list
// only once it has its end time, so a failed write is tried again at the next completion; the markers go back to
// 0 when the row they name is closed.
void TCallModel::CloseOpenHistoryRows()
{
    const auto closeRows = [this](QList<qint64>& rows, HistoryTable table, qint64& current) {
        while (!rows.isEmpty()) {
            const qint64 ligacao = rows.constFirst();
            m_history.WriteHistoryEnd(table, ligacao);
            rows.removeFirst();
            if (current == ligacao)
                current = 0;
        }
    };
    closeRows(ReceivedRowsToClose, HistoryTable::Received, CurrentReceivedCallId);
    closeRows(PlacedRowsToClose, HistoryTable::Placed, CurrentPlacedCallId);
}

// The engine is about to end every call with the program: their rows are closed now, since no cleared-call event
// will arrive any more.
void TCallModel::CloseAllHistoryRowsAtExit()
{
    for (TLineInfo& line : LinesTbl)
        ScheduleRowClosing(line);
    try {
        CloseOpenHistoryRows();
    } catch (const std::exception& error) {
        AppendStatusLine(QString::fromUtf8(error.what()));
    } catch (...) {
        qCWarning(lcTelephony) << "history rows at exit:" << currentExceptionText();
    }
}

// A database error reaches the error display once: the call stays placed or answered, the markers keep their
// values, and the call is recorded all the same while its row waits on this workstation for the server.
qint64 TCallModel::OpenHistoryRow(TLineInfo& line, HistoryTable table, const QString& Number)
{
    try {
        m_history.EnsureConnected();
        return m_history.AppendHistoryRow(table, Number);
    } catch (const VontelError&) {
        KeepRowForLater(line, table, Number);
        throw;
    }
}

// The call is recorded under a provisional name until its row exists.
void TCallModel::KeepRowForLater(TLineInfo& line, HistoryTable table, const QString& Number)
{
    if (!m_engine)
        return;
    line.PendingRowId = m_history.KeepRowForLater(line.Id, table, Number);
    m_engine->StartRecording(m_paths.pendingRecordingBase(line.PendingRowId));
    m_pendingRowsRetry.start();
}

// Silent, from a timer while something waits and once at start-up: ends that could not be written are written,
// and rows kept on the workstation become rows of the server. Anything that still fails waits for the next try.
void TCallModel::WritePendingRows()
{
    const bool endsWaiting = !ReceivedRowsToClose.isEmpty() || !PlacedRowsToClose.isEmpty();
    if (!endsWaiting && !m_history.HasPendingRows()) {
        m_pendingRowsRetry.stop();
        return;
    }
    // Something waits: the timer runs until it is written (at start-up it is not running yet).
    if (!m_pendingRowsRetry.isActive())
        m_pendingRowsRetry.start();
    if (m_history.serverName().isEmpty())
        return;
    try {
        m_history.EnsureConnected();
    } catch (const VontelError&) {
        return;
    }
    if (endsWaiting) {
        try {
            CloseOpenHistoryRows();
        } catch (...) {
            // Tried again at the next retry.
            qCWarning(lcData) << "ends of history rows not written:" << currentExceptionText();
            return;
        }
    }
    QSet<QString> up;
    for (const TLineInfo& line : LinesTbl) {
        if (!line.PendingRowId.isEmpty())
            up.insert(line.PendingRowId);
    }
    m_history.WritePendingEntries(up, &ReceivedRowsToClose, &PlacedRowsToClose);
}
