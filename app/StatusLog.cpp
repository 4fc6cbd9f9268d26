#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"

#include <QListWidget>

void TSipPhoneForm::LogStatus(const QString& Text)
{
    // The call-completion hook; an error in it ends the call before the line is appended. It does not stop the
    // recording: the engine ends each call's recordings with that call, and a stop here would cut short the
    // recording of the call on the shown line when a call on another line completes.
    if (Text.contains(QStringLiteral("Call completed")))
        CloseOpenHistoryRows();
    AppendStatusLine(Text);
}

// Lines carrying a remote party's text come here directly, so they can never trigger the hook.
void TSipPhoneForm::AppendStatusLine(const QString& Text)
{
    QListWidget* log = ui->StatusLogListBox;
    log->addItem(Text);
    log->setCurrentRow(log->count() - 1);
    log->scrollToBottom();
    log->clearSelection();
}

void TSipPhoneForm::KestPhone_OnInitialized(const QString& Msg)
{
    LogStatus(Msg);
}

// The message carries the registrar's own reason text: like every remote text it never runs the hook.
void TSipPhoneForm::KestPhone_OnRegistered(const QString& Msg)
{
    AppendStatusLine(Msg);
}

void TSipPhoneForm::KestPhone_OnNotify(const QString& Msg)
{
    LogStatus(Msg);
}
