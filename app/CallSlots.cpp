#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"

#include <QComboBox>

// Hangs up while the current line has a call going out or established; dials the address box otherwise.
void TSipPhoneForm::StartCallBtnClick()
{
    const TLineInfo& line = GetCurrentLine();
    if (line.IsCallEstablished || line.IsCalling) {
        int ConnId = 0;
        GetSelectedConnectionId(ConnId);
        m_calls->HangUp(ConnId);
        return;
    }

    QComboBox* box = ui->AddressComboBox;
    const QString address = box->currentText();
    if (address.isEmpty())
        return;
    // The list's exact-match search ignores letter case: SIP:100 after sip:100 adds nothing.
    if (box->findText(address, Qt::MatchFixedString) < 0)
        box->addItem(address);
    m_calls->PlaceCall(address);
}

void TSipPhoneForm::KestPhone_OnEstablishedCall(const QString& Msg, int LineId)
{
    m_calls->OnEstablishedCall(Msg, LineId);
}

void TSipPhoneForm::KestPhone_OnClearedCall(const QString& Msg, int Status, int LineId)
{
    m_calls->OnClearedCall(Msg, Status, LineId);
}

// The reason text is the remote party's: it must never run the call-completion hook.
void TSipPhoneForm::KestPhone_OnRemoteAlerting(int, int responseCode, const QString& reasonMsg)
{
    AppendStatusLine(QStringLiteral("Alerta Remoto: ") + QString::number(responseCode) + QLatin1Char(' ') + reasonMsg);
}
