#include "telephony/TCallModel.h"

#include "core/HandlerGuard.h"
#include "core/LocalFiles.h"
#include "core/VontelError.h"
#include "data/HistoryTable.h"
#include "data/TCallHistory.h"
#include "data/TMissedCalls.h"
#include "engine/IConfig.h"
#include "engine/IKestPhone.h"
#include "telephony/CallerDigits.h"

#include <QScopeGuard>

#include <algorithm>

const QString TCallModel::PlayFinishedPrefix = QStringLiteral("Play Finalizada na Linha: ");

TCallModel::TCallModel(TCallHistory& history, const VontelPaths& paths, QObject* parent)
    : QObject(parent), m_history(history), m_paths(paths), m_rows(history, paths), m_quality(IKestPhone::LineCount)
{
    connect(&m_rows, &TCallRows::retryDue, this, [this] { runHandler([this] { WritePendingRows(); }); });
    connect(&m_rows, &TCallRows::statusLine, this, &TCallModel::statusLine);
    connect(&m_history, &TCallHistory::statusLine, this, &TCallModel::statusLine);
    // Quality lines name no completed call, so they go straight to the log, never through the hook.
    connect(&m_quality, &TCallQualityTracker::statusLine, this, &TCallModel::AppendStatusLine);
    connect(&m_quality, &TCallQualityTracker::qualityChanged, this, &TCallModel::qualityChanged);
}

template <typename... Args>
void TCallModel::bindEngine(void (IKestPhone::*signal)(Args...), void (TCallModel::*handler)(Args...))
{
    connect(m_engine, signal, this, [this, handler](Args... args) { runHandler([&] { (this->*handler)(args...); }); });
}

void TCallModel::runHandler(const std::function<void()>& handler)
{
    runGuarded(handler, [this](const QString& text) { emit handlerFailed(text); });
}

// In the order the start-up sequence attaches the engine's handlers. The microphone and speaker levels are the
// window's alone: they change nothing here.
void TCallModel::AttachEngineHandlers()
{
    engineOrThrow();
    bindEngine(&IKestPhone::OnInitialized, &TCallModel::KestPhone_OnInitialized);
    bindEngine(&IKestPhone::OnLineSwiched, &TCallModel::KestPhone_OnLineSwitched);
    bindEngine(&IKestPhone::OnEstablishedCall, &TCallModel::KestPhone_OnEstablishedCall);
    bindEngine(&IKestPhone::OnIncomingCall, &TCallModel::KestPhone_OnIncomingCall);
    bindEngine(&IKestPhone::OnClearedCall, &TCallModel::KestPhone_OnClearedCall);
    bindEngine(&IKestPhone::OnRegistered, &TCallModel::KestPhone_OnRegistered);
    bindEngine(&IKestPhone::OnPlayFinished, &TCallModel::KestPhone_OnPlayFinished);
    bindEngine(&IKestPhone::OnEstablishedConnection, &TCallModel::KestPhone_OnEstablishedConnection);
    bindEngine(&IKestPhone::OnClearedConnection, &TCallModel::KestPhone_OnClearedConnection);
    bindEngine(&IKestPhone::OnPhoneNotify, &TCallModel::KestPhone_OnNotify);
    bindEngine(&IKestPhone::OnToneReceived, &TCallModel::KestPhone_OnToneReceived);
    bindEngine(&IKestPhone::OnTextMessageReceived, &TCallModel::KestPhone_OnTextMessageReceived);
    bindEngine(&IKestPhone::OnRemoteAlerting, &TCallModel::KestPhone_OnRemoteAlerting);
    bindEngine(&IKestPhone::OnHoldCall, &TCallModel::KestPhone_OnHoldCall);
    bindEngine(&IKestPhone::OnTextMessageSentStatus, &TCallModel::KestPhone_OnTextMessageSentStatus);
    bindEngine(&IKestPhone::OnMissedCall, &TCallModel::KestPhone_OnMissedCall);
    bindEngine(&IKestPhone::OnReplacingCall, &TCallModel::KestPhone_OnReplacingCall);
    bindEngine(&IKestPhone::OnCallQuality, &TCallModel::KestPhone_OnCallQuality);
}

void TCallModel::ResetLines()
{
    m_currentLineId = 1;
    m_lines.assign(size_t(IKestPhone::LineCount), TLineInfo());
    for (size_t i = 0; i < m_lines.size(); ++i)
        m_lines[i].Id = int(i) + 1;
}

IKestPhone& TCallModel::engineOrThrow() const
{
    if (!m_engine)
        throw VontelError(QStringLiteral("O motor SIP não está disponível"));
    return *m_engine;
}

bool TCallModel::hasCalls() const
{
    return std::any_of(m_lines.begin(), m_lines.end(), [](const TLineInfo& line) {
        return line.IsCallEstablished || line.IsCalling || line.IsRinging || !line.Connections.isEmpty();
    });
}

const TLineInfo& TCallModel::GetLine(int LineId) const
{
    if (LineId < 1 || LineId > int(m_lines.size()))
        throw VontelError(QStringLiteral("Linha inexistente: %1").arg(LineId));
    return m_lines[size_t(LineId - 1)];
}

TLineInfo& TCallModel::line(int LineId)
{
    GetLine(LineId);
    return m_lines[size_t(LineId - 1)];
}

void TCallModel::LogStatus(const QString& Text)
{
    // The call-completion hook; an error in it ends the call before the line is appended. It does not stop the
    // recording: the engine ends each call's recordings with that call, and a stop here would cut short the
    // recording of the call on the shown line when a call on another line completes.
    if (Text.contains(QStringLiteral("Call completed")))
        m_rows.CloseOpenHistoryRows();
    emit statusLine(Text);
}

// Lines carrying a remote party's text come here directly, so they can never trigger the hook.
void TCallModel::AppendStatusLine(const QString& Text)
{
    emit statusLine(Text);
}

void TCallModel::KestPhone_OnInitialized(const QString& Msg)
{
    LogStatus(Msg);
}

// The message carries the registrar's own reason text: like every remote text it never runs the hook.
void TCallModel::KestPhone_OnRegistered(const QString& Msg)
{
    AppendStatusLine(Msg);
}

void TCallModel::KestPhone_OnNotify(const QString& Msg)
{
    LogStatus(Msg);
}

// The list and the controls follow when the engine reports the switch.
void TCallModel::SelectLine(int LineId)
{
    GetLine(LineId);
    m_currentLineId = LineId;
    engineOrThrow().SetCurrentLine(LineId);
}

void TCallModel::KestPhone_OnLineSwitched(int LineId)
{
    GetLine(LineId);
    m_currentLineId = LineId;
    emit currentLineChanged(LineId);
}

void TCallModel::KestPhone_OnEstablishedConnection(const QString& AddrFrom, const QString& AddrTo, int ConnId,
                                                   int LineId)
{
    TLineInfo& line = this->line(LineId);
    const QString address = line.IsCalling ? AddrTo : AddrFrom;
    if (line.Connections.contains(ConnId))
        throw VontelError(QStringLiteral("Conexão %1 já existe na linha %2").arg(ConnId).arg(LineId));
    line.Connections.insert(ConnId, address);
    if (LineId == m_currentLineId)
        emit connectionAdded(ConnId, address);
}

void TCallModel::KestPhone_OnClearedConnection(int ConnId, int LineId)
{
    // After a join the party's entry lives on the line it was joined into, while the engine still names the party's
    // own line: the line that lists the connection is the one it leaves.
    int holder = LineId;
    if (!GetLine(LineId).Connections.contains(ConnId)) {
        for (const TLineInfo& other : m_lines) {
            if (other.Connections.contains(ConnId)) {
                holder = other.Id;
                break;
            }
        }
    }
    const bool known = line(holder).Connections.remove(ConnId) > 0;
    if (holder == m_currentLineId)
        emit connectionRemoved(ConnId);
    if (known)
        emit callerGone(holder);
}

// The flags, buttons and log change only when the engine reports the call cleared. Without a chosen party the
// line's own call goes, never a call of another line.
void TCallModel::HangUp(int LineId, int ConnId)
{
    GetLine(LineId);
    if (ConnId != 0)
        engineOrThrow().HangUp(ConnId);
    else
        engineOrThrow().HangUpLine(LineId);
}

void TCallModel::PlaceCall(const QString& address)
{
    TLineInfo& line = this->line(m_currentLineId);
    LogStatus(QStringLiteral("Chamando ") + address + QStringLiteral("..."));
    line.IsCalling = true;
    emit lineChanged(line.Id);
    engineOrThrow().StartCall(address);

    if (m_history.serverName().isEmpty())
        return;
    const qint64 ligacao = m_rows.OpenHistoryRow(m_engine, line, HistoryTable::Placed, address);
    engineOrThrow().StartRecording(line.Id, m_paths.placedRecordingBase(ligacao));
}

void TCallModel::KestPhone_OnEstablishedCall(const QString& Msg, int LineId)
{
    TLineInfo& line = this->line(LineId);
    line.UserInputString.clear();
    line.IsCallEstablished = true;
    line.IsCalling = false;
    // A call established again (after a hold, a re-INVITE) keeps its first moment.
    if (!line.EstablishedClock.isValid()) {
        line.EstablishedClock.start();
        m_quality.CallEstablished(LineId);
    }
    if (LineId == m_currentLineId)
        LogStatus(Msg);
    emit lineChanged(LineId);
}

void TCallModel::KestPhone_OnClearedCall(const QString& Msg, int Status, int LineId)
{
    TLineInfo& line = this->line(LineId);
    line.IsCallEstablished = false;
    line.IsCalling = false;
    line.EstablishedClock.invalidate();
    // A caller who gave up before the answer: an answer given afterwards knows the call is over.
    line.IsRinging = false;
    // A hold flag left over would make the next call on this line start with "Recuperar".
    line.IsCallHeld = false;
    // The engine ends every recording of a call with the call; the record button must not offer "Parar" for it.
    if (line.IsCallRecordStarted) {
        line.IsCallRecordStarted = false;
        emit recordingChanged(LineId, false);
    }
    // The mask belongs to the call: the engine lifts it with the call, and the next call starts unmasked.
    if (line.IsRecordingMasked) {
        line.IsRecordingMasked = false;
        emit recordingMaskChanged(LineId, false);
    }
    emit lineChanged(LineId);
    // This call's rows, and only they, get their end: other lines may still be talking.
    m_rows.CallEnded(line);
    LogStatus(Msg + QStringLiteral(". Linha: ") + QString::number(LineId) + QStringLiteral(". Status: ") +
              QString::number(Status));
    // Also a call that ended without "Call completed" (answered, then lost before it was established).
    m_rows.CloseOpenHistoryRows();
    m_quality.CallEnded(LineId);
}

// Runs inside the engine's event: the window's dialog waits inside it, and further events (even a second incoming
// call) are handled meanwhile. With the engine answering on its own there is nothing to ask, record or write.
void TCallModel::KestPhone_OnIncomingCall(const QString& AddrFrom, int LineId)
{
    if (m_autoAnswer) {
        // The engine has answered it already.
        emit callAnswered(LineId, AddrFrom, 0);
        return;
    }
    // A line the phone does not have is refused before anything is shown.
    TLineInfo& line = this->line(LineId);
    line.IsRinging = true;
    line.CallerAddress = AddrFrom;
    emit incomingCall(LineId, AddrFrom);
}

void TCallModel::AnswerIncomingCall(int LineId)
{
    TLineInfo& line = this->line(LineId);
    const bool callerLeft = !line.IsRinging;
    line.IsRinging = false;
    // Answering acts on the engine's current line, set just before; m_currentLineId follows the engine's event,
    // and the switch holds the call the operator leaves.
    IKestPhone& engine = engineOrThrow();
    engine.SetCurrentLine(LineId);
    engine.AnswerCall();
    takeAnsweredCall(LineId, callerLeft);
}

// A call the operator now has, answered by the operator or taken by the engine in place of one the operator had:
// other programs learn its caller, and it gets its history row and recording.
void TCallModel::takeAnsweredCall(int LineId, bool callerLeft)
{
    TLineInfo& line = this->line(LineId);
    IKestPhone& engine = engineOrThrow();
    LocalFiles::removeFile(m_paths.callerNumberFile());
    const QString digits = CallerDigits(line.CallerAddress);
    // Written before the database steps: other programs learn the caller whatever the database does.
    LocalFiles::writeLine(m_paths.callerNumberFile(), digits);
    // Said once the row is written, or is not to be (no server, or it waits for the database).
    qint64 ligacao = 0;
    const auto answered = qScopeGuard([&] { emit callAnswered(LineId, line.CallerAddress, ligacao); });
    if (m_history.serverName().isEmpty())
        return;
    ligacao = m_rows.OpenHistoryRow(m_engine, line, HistoryTable::Received, digits);
    engine.StartRecording(LineId, m_paths.receivedRecordingBase(ligacao));
    // The caller left before the answer reached him: his row ends now, as his call did.
    if (callerLeft) {
        m_rows.ScheduleRowClosing(line);
        m_rows.CloseOpenHistoryRows();
    }
}

// Someone the operator was talking to handed his own call over to this phone (a consult transfer): the engine took
// the new call itself, and the one it replaces ends. The operator answered that one already, so nothing rings.
void TCallModel::KestPhone_OnReplacingCall(const QString& AddrFrom, int LineId, int ReplacedLineId)
{
    TLineInfo& line = this->line(LineId);
    line.IsRinging = false;
    line.CallerAddress = AddrFrom;
    AppendStatusLine(ReplacedLineId == 0
                         ? QStringLiteral("Transferência recebida na linha %1: %2").arg(LineId).arg(AddrFrom)
                         : QStringLiteral("Transferência recebida na linha %1: %2, em lugar da linha %3")
                               .arg(LineId)
                               .arg(AddrFrom)
                               .arg(ReplacedLineId));
    if (m_autoAnswer) {
        emit callAnswered(LineId, AddrFrom, 0);
        return;
    }
    takeAnsweredCall(LineId, false);
}

// A refused caller, or one who gave up, never touches the call the operator is on: the line shown stays, and the
// call on it is not held. Only a call ringing on the shown line is refused through the engine's current line.
void TCallModel::RefuseIncomingCall(int LineId)
{
    TLineInfo& line = this->line(LineId);
    line.IsRinging = false;
    if (LineId == m_currentLineId) {
        engineOrThrow().SetCurrentLine(LineId);
        engineOrThrow().RejectCall();
        return;
    }
    // The caller's connection, reported while his call rang; none left means he has already gone.
    if (!line.Connections.isEmpty() && !line.IsCallEstablished)
        engineOrThrow().HangUp(line.Connections.lastKey());
}

// The remote party's text never passes through the call-completion hook.
void TCallModel::KestPhone_OnRemoteAlerting(int, int responseCode, const QString& reasonMsg)
{
    AppendStatusLine(QStringLiteral("Alerta Remoto: ") + QString::number(responseCode) + QLatin1Char(' ') + reasonMsg);
}

void TCallModel::KestPhone_OnTextMessageReceived(const QString& address, const QString& message)
{
    AppendStatusLine(QLatin1Char('"') + message + QLatin1Char('"') + QStringLiteral(" Recebendo: ") + address);
}

void TCallModel::KestPhone_OnTextMessageSentStatus(const QString& address, const QString& reason, int bSuccess)
{
    if (bSuccess != 0)
        AppendStatusLine(QStringLiteral("Mensagem Enviada com Sucesso: ") + address);
    else
        AppendStatusLine(QStringLiteral("Falha ao Enviar Mensagem: ") + address + QStringLiteral(": ") + reason);
}

void TCallModel::KestPhone_OnToneReceived(int Tone, int /*ConnId*/, int LineId)
{
    TLineInfo& line = this->line(LineId);
    // Digits keyed while the recording is masked are card data: shown and kept nowhere (the engine drops them too).
    if (line.IsRecordingMasked)
        return;
    // A code that names no character adds nothing rather than a replacement mark.
    if (Tone < 0 || Tone > 0x10FFFF || QChar::isSurrogate(char32_t(Tone)))
        return;
    const char32_t code = char32_t(Tone);
    line.UserInputString.append(QString::fromUcs4(&code, 1));
    emit userInputChanged(LineId);
}

// Whatever the line state: the engine sends the tone into the line's call when it has one.
void TCallModel::SendTone(int LineId, const QString& Tone)
{
    GetLine(LineId);
    engineOrThrow().SendTone(LineId, Tone);
}

// The caption changes at once; the engine's hold event only reaches the status log.
void TCallModel::ToggleHold(int LineId)
{
    TLineInfo& line = this->line(LineId);
    engineOrThrow().HoldRetrieveCall(LineId);
    line.IsCallHeld = !line.IsCallHeld;
    emit holdChanged(line.Id, line.IsCallHeld);
}

void TCallModel::KestPhone_OnHoldCall(int LineId, int isHeld)
{
    LogStatus(QStringLiteral("Linha: ") + QString::number(LineId) +
              (isHeld != 0 ? QStringLiteral(" Aguardando") : QStringLiteral(" Recuperada")));
}

void TCallModel::TransferCall(int LineId, const QString& Destination)
{
    GetLine(LineId);
    engineOrThrow().TransferCall(LineId, Destination);
}

void TCallModel::TransferCallToLine(int LineId, int TargetLineId)
{
    GetLine(LineId);
    if (LineId == TargetLineId || !GetLine(TargetLineId).IsCallEstablished)
        throw VontelError(QStringLiteral("A linha %1 não tem chamada estabelecida").arg(TargetLineId));
    engineOrThrow().TransferCallToLine(LineId, TargetLineId);
}

QList<int> TCallModel::ConsultTransferLines(int LineId) const
{
    QList<int> lines;
    for (const TLineInfo& line : m_lines) {
        if (line.Id != LineId && line.IsCallEstablished)
            lines.append(line.Id);
    }
    return lines;
}

// The engine joins the chosen line's call into the call of its current line, the shown one.
bool TCallModel::JoinLine(int chosenId)
{
    TLineInfo& chosen = line(chosenId);
    TLineInfo& current = line(m_currentLineId);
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
    TLineInfo& line = this->line(LineId);
    if (!line.IsCallPlayStarted)
        return;
    engineOrThrow().StopPlayback();
    line.IsCallPlayStarted = false;
    emit playbackChanged(LineId, false);
}

void TCallModel::StartPlayback(int LineId, const QString& file)
{
    TLineInfo& line = this->line(LineId);
    if (engineOrThrow().PlayFile(LineId, file) == 0)
        return;
    // The operator names the file, so its name must not pass for an engine's "Call completed" line.
    AppendStatusLine(file);
    line.IsCallPlayStarted = true;
    emit playbackChanged(LineId, true);
}

// Only a message naming a line 1..6 after the prefix resets that line; every message is logged.
void TCallModel::KestPhone_OnPlayFinished(const QString& Msg)
{
    const qsizetype at = Msg.indexOf(PlayFinishedPrefix);
    if (at >= 0) {
        const QString rest = Msg.mid(at + PlayFinishedPrefix.size());
        bool isNumber = false;
        const int LineId = rest.toInt(&isNumber);
        if (isNumber && LineId >= 1 && LineId <= int(m_lines.size()))
            StopPlayback(LineId);
    } else if (Msg == QStringLiteral("Play Finalizada")) {
        // A file played with no call (on the speaker) names no line. The engine plays one file at a time, so
        // whichever line started it is done playing.
        for (int LineId = 1; LineId <= int(m_lines.size()); ++LineId)
            StopPlayback(LineId);
    }
    LogStatus(Msg);
}

void TCallModel::StopRecording(int LineId)
{
    TLineInfo& line = this->line(LineId);
    engineOrThrow().StopRecording(LineId);
    emit recordingChanged(LineId, false);
    LogStatus(QStringLiteral("Gravação Paralizada"));
    line.IsCallRecordStarted = false;
}

void TCallModel::StartRecording(int LineId, const QString& file)
{
    TLineInfo& line = this->line(LineId);
    engineOrThrow().StartRecording(LineId, file);
    emit recordingChanged(LineId, true);
    AppendStatusLine(QStringLiteral("Gravando ") + file);
    line.IsCallRecordStarted = true;
}

void TCallModel::SetRecordingMasked(int LineId, bool masked)
{
    TLineInfo& line = this->line(LineId);
    if (!line.IsCallEstablished)
        throw VontelError(QStringLiteral("A linha %1 não tem chamada estabelecida").arg(LineId));
    if (line.IsRecordingMasked == masked)
        return;
    engineOrThrow().SetRecordingMasked(LineId, masked);
    line.IsRecordingMasked = masked;
    emit recordingMaskChanged(LineId, masked);
    AppendStatusLine(
        (masked ? QStringLiteral("Gravação mascarada. Linha: ") : QStringLiteral("Gravação retomada. Linha: ")) +
        QString::number(LineId));
}

void TCallModel::CloseAllHistoryRowsAtExit()
{
    m_rows.CloseAllHistoryRowsAtExit(m_lines);
}

void TCallModel::WritePendingRows()
{
    m_rows.WritePendingRows(m_lines);
}

void TCallModel::KestPhone_OnMissedCall(const QString& AddrFrom, int /*LineId*/, MissedCallReason Reason)
{
    m_missed.CallMissed(AddrFrom, Reason);
}

// Measures of a line without an established call (one that just ended) are stale: they are dropped.
void TCallModel::KestPhone_OnCallQuality(int LineId, const CallQuality& Quality)
{
    const TLineInfo& line = GetLine(LineId);
    if (!line.IsCallEstablished)
        return;
    m_quality.Measured(LineId, Quality, m_quality.limitsFrom(*engineOrThrow().Config()));
}

void TCallModel::SetDoNotDisturb(bool away)
{
    IKestPhone& engine = engineOrThrow();
    engine.Config()->SetDoNotDisturb(away ? 1 : 0);
    LogStatus(away ? QStringLiteral("Não perturbe: as chamadas recebidas são recusadas e guardadas como perdidas")
                   : QStringLiteral("Não perturbe desligado: as chamadas voltam a tocar"));
}

void TCallModel::setMissedCallStore(TMissedCalls* store)
{
    m_missed.setStore(store);
    m_rows.setMissedCalls(store);
    if (store)
        connect(store, &TMissedCalls::statusLine, this, &TCallModel::statusLine);
}
