#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"

void TSipPhoneForm::LogStatus(const QString& Text)
{
    // Through the call model, which runs the call-completion hook and hands the line back to the log.
    m_calls->LogStatus(Text);
}

// Lines carrying a remote party's text come here directly, so they can never trigger the hook.
void TSipPhoneForm::AppendStatusLine(const QString& Text)
{
    ui->StatusLogListBox->AppendStatusLine(Text);
}
