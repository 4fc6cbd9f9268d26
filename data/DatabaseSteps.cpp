#include "app/LocalFiles.h"
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"

#include <QLineEdit>

void TSipPhoneForm::CreateDataParts() {}

// Errors are ignored: a missing or unreadable file is an empty server name.
void TSipPhoneForm::LoadServerName()
{
    ui->Edit1->clear();
    ui->Edit1->setText(LocalFiles::readFirstLine(m_paths.serverNameFile()));
}

void TSipPhoneForm::ConnectDatabase(const QString&) {}
void TSipPhoneForm::Edit1Exit() {}
void TSipPhoneForm::ReconnectDatabase(bool) {}
void TSipPhoneForm::EnsureConnected() {}
qint64 TSipPhoneForm::AppendHistoryRow(THistoryQuery&, const QString&) { return 0; }
void TSipPhoneForm::WriteHistoryEnd(THistoryQuery&, qint64) {}
