#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "telephony/TSendTextForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

// Both texts go to the engine as typed; an empty one sends nothing, silently.
void TSipPhoneForm::SendTextButtonClick()
{
    TSendTextForm form(this);
    form.AddrEdit()->setText(ui->AddressComboBox->currentText());
    if (form.exec() != QDialog::Accepted)
        return;
    const QString address = form.AddrEdit()->text();
    const QString message = form.MessageEdit()->text();
    if (address.isEmpty() || message.isEmpty())
        return;
    KestPhone->SendTextMessage(address, message, form.UnicodeCheckBox()->isChecked() ? 1 : 0);
}
