#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "core/Logging.h"
#include "core/VontelError.h"
#include "data/PendingRows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

THistoryQuery& historyList(const std::unique_ptr<THistoryQuery>& list)
{
    if (!list)
        throw VontelError(QStringLiteral("O histórico de ligações não está disponível"));
    return *list;
}

} // namespace

// Hangs up while the current line has a call going out or established; dials the address box otherwise.
void TSipPhoneForm::StartCallBtnClick()
{
    TLineInfo& line = GetCurrentLine();
    if (line.IsCallEstablished || line.IsCalling) {
        // The flags, buttons and log change only when the engine reports the call cleared.
        int ConnId = 0;
        if (GetSelectedConnectionId(ConnId))
            KestPhone->HangUp(ConnId);
        else
            KestPhone->HangUpLastCall();
        return;
    }

    QComboBox* box = ui->AddressComboBox;
    const QString address = box->currentText();
    if (address.isEmpty())
        return;
    // The list's exact-match search ignores letter case: SIP:100 after sip:100 adds nothing.
    if (box->findText(address, Qt::MatchFixedString) < 0)
        box->addItem(address);
    LogStatus(QStringLiteral("Chamando ") + address + QStringLiteral("..."));
    line.IsCalling = true;
    UpdateLineControls(line);
    KestPhone->StartCall(address);

    if (ui->Edit1->text().isEmpty())
        return;
    // A database error reaches the error display once; the call is already placed and the marker keeps its value,
    // and the call is recorded all the same while its row waits on this workstation for the server.
    qint64 ligacao = 0;
    try {
        EnsureConnected();
        ligacao = AppendHistoryRow(historyList(UniQuery3), address);
    } catch (const VontelError&) {
        KeepRowForLater(line, HistoryTable::Placed, address);
        throw;
    }
    CurrentPlacedCallId = ligacao;
    line.PlacedCallId = ligacao;
    KestPhone->StartRecording(m_paths.placedRecordingBase(ligacao));
}

void TSipPhoneForm::KestPhone_OnEstablishedCall(const QString& Msg, int LineId)
{
    TLineInfo& line = GetLine(LineId);
    line.UserInputString.clear();
    line.IsCallEstablished = true;
    line.IsCalling = false;
    if (LineId == CurrentLineId) {
        LogStatus(Msg);
        UpdateLineControls(line);
    } else {
        UpdateLineButton(line);
    }
}

void TSipPhoneForm::KestPhone_OnClearedCall(const QString& Msg, int Status, int LineId)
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
        if (LineId == CurrentLineId)
            ui->RecButton->setText(QStringLiteral("Gravar"));
    }
    if (LineId == CurrentLineId)
        UpdateLineControls(line);
    else
        UpdateLineButton(line);
    // This call's rows, and only they, get their end: other lines may still be talking.
    ScheduleRowClosing(line);
    if (!line.PendingRowId.isEmpty()) {
        PendingRows(m_paths.pendingRowsFile()).setEnd(line.PendingRowId, QDateTime::currentDateTime());
        line.PendingRowId.clear();
    }
    LogStatus(Msg + QStringLiteral(". Linha: ") + QString::number(LineId) + QStringLiteral(". Status: ") +
              QString::number(Status));
    // Also a call that ended without "Call completed" (answered, then lost before it was established).
    CloseOpenHistoryRows();
}

// The reason text is the remote party's: it must never run the call-completion hook.
void TSipPhoneForm::KestPhone_OnRemoteAlerting(int, int responseCode, const QString& reasonMsg)
{
    AppendStatusLine(QStringLiteral("Alerta Remoto: ") + QString::number(responseCode) + QLatin1Char(' ') + reasonMsg);
}

void TSipPhoneForm::ScheduleRowClosing(TLineInfo& line)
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
void TSipPhoneForm::CloseOpenHistoryRows()
{
    while (!ReceivedRowsToClose.isEmpty()) {
        const qint64 ligacao = ReceivedRowsToClose.constFirst();
        WriteHistoryEnd(historyList(UniQuery2), ligacao);
        ReceivedRowsToClose.removeFirst();
        if (CurrentReceivedCallId == ligacao)
            CurrentReceivedCallId = 0;
    }
    while (!PlacedRowsToClose.isEmpty()) {
        const qint64 ligacao = PlacedRowsToClose.constFirst();
        WriteHistoryEnd(historyList(UniQuery3), ligacao);
        PlacedRowsToClose.removeFirst();
        if (CurrentPlacedCallId == ligacao)
            CurrentPlacedCallId = 0;
    }
}

// The engine is about to end every call with the program: their rows are closed now, since no cleared-call event
// will reach the window any more.
void TSipPhoneForm::CloseAllHistoryRowsAtExit()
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
