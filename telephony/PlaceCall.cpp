#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "app/VontelError.h"

#include <QComboBox>
#include <QLineEdit>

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
    // Database errors escape to the error display; the call is already placed and the marker keeps its value.
    EnsureConnected();
    const qint64 ligacao = AppendHistoryRow(historyList(UniQuery3), address);
    CurrentPlacedCallId = ligacao;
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
    // A hold flag left over would make the next call on this line start with "Recuperar".
    line.IsCallHeld = false;
    if (LineId == CurrentLineId)
        UpdateLineControls(line);
    else
        UpdateLineButton(line);
    LogStatus(Msg + QStringLiteral(". Linha: ") + QString::number(LineId) + QStringLiteral(". Status: ") +
              QString::number(Status));
}

// The reason text is the remote party's: it must never run the call-completion hook.
void TSipPhoneForm::KestPhone_OnRemoteAlerting(int, int responseCode, const QString& reasonMsg)
{
    AppendStatusLine(QStringLiteral("Alerta Remoto: ") + QString::number(responseCode) + QLatin1Char(' ') + reasonMsg);
}

// Part of the call-completion hook. Each marker goes back to 0 only once its row has its end time, so a failed
// write is tried again at the next completion.
void TSipPhoneForm::CloseOpenHistoryRows()
{
    if (CurrentReceivedCallId > 0) {
        WriteHistoryEnd(historyList(UniQuery2), CurrentReceivedCallId);
        CurrentReceivedCallId = 0;
    }
    if (CurrentPlacedCallId > 0) {
        WriteHistoryEnd(historyList(UniQuery3), CurrentPlacedCallId);
        CurrentPlacedCallId = 0;
    }
}
