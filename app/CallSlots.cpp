#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"

#include <QComboBox>

// Hangs up while the current line has a call going out or established; dials the address box otherwise.
void TSipPhoneForm::StartCallBtnClick()
{
    const TLineInfo& line = m_calls->GetCurrentLine();
    if (line.IsCallEstablished || line.IsCalling) {
        // The operator picks the party in the list; with none listed the line's call goes.
        int ConnId = 0;
        GetSelectedConnectionId(ConnId);
        m_calls->HangUp(line.Id, ConnId);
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
