#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "core/LocalFiles.h"
#include "data/DataGrids.h"
#include "data/TCallHistory.h"
#include "data/TContactsQuery.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "engine/IConfig.h"

#include <QLineEdit>

void TSipPhoneForm::CreateDataParts()
{
    UniConnection1 = std::make_unique<TDatabaseConnection>(DatabaseSettings::load(m_paths.databaseIniFile()));
    UniQuery1 = std::make_unique<TContactsQuery>(*UniConnection1);
    UniQuery2 = std::make_unique<THistoryQuery>(*UniConnection1, HistoryTable::Received);
    UniQuery3 = std::make_unique<THistoryQuery>(*UniConnection1, HistoryTable::Placed);
    attachListToGrid(ui->CRDBGrid1, UniQuery1.get(), 207, 140);
    attachListToGrid(ui->CRDBGrid2, UniQuery2.get(), 111, 237);
    attachListToGrid(ui->CRDBGrid3, UniQuery3.get(), 111, 237);

    m_history = std::make_unique<TCallHistory>(*UniConnection1, m_paths);
    m_history->setLoginSource([this] {
        if (!KestPhone)
            throw VontelError(QStringLiteral("O motor SIP não está disponível"));
        return KestPhone->Config()->OperatorLogin();
    });
    // Rows are written to the server the box names, as the operator leaves it.
    connect(ui->Edit1, &QLineEdit::textChanged, m_history.get(), &TCallHistory::setServerName);
    m_calls = std::make_unique<TCallModel>(*m_history, m_paths);
}

// Errors are ignored: a missing or unreadable file is an empty server name.
void TSipPhoneForm::LoadServerName()
{
    ui->Edit1->clear();
    ui->Edit1->setText(LocalFiles::readFirstLine(m_paths.serverNameFile()));
}

// Silent: a workstation without a database still phones. The fallback password is tried only here, and only
// when the first one did not connect.
void TSipPhoneForm::ConnectDatabase(const QString& ServerName)
{
    UniConnection1->clearServer();
    if (ServerName.isEmpty())
        return;
    const DatabaseSettings& settings = UniConnection1->settings();
    QString ignored;
    for (const QString& password : {settings.password, settings.fallbackPassword}) {
        if (UniConnection1->connectTo(ServerName, password, &ignored)) {
            UniQuery1->open(&ignored);
            return;
        }
    }
}

// Silent as well; the server-name file changes only after a successful connect. "Atualizar" reopens the list.
void TSipPhoneForm::Edit1Exit()
{
    const QString server = ui->Edit1->text();
    if (server.isEmpty())
        return;
    QString ignored;
    if (UniConnection1->connectTo(server, UniConnection1->settings().password, &ignored))
        LocalFiles::writeLine(m_paths.serverNameFile(), server);
}

void TSipPhoneForm::ReconnectDatabase(bool OpenContacts)
{
    QString ignored;
    if (!UniConnection1->connectTo(ui->Edit1->text(), UniConnection1->settings().password, &ignored) ||
        (OpenContacts && !UniQuery1->open(&ignored)))
        throw VontelError(QStringLiteral("Não Foi Possível Conectar ao Servidor de Contatos"));
}

void TSipPhoneForm::EnsureConnected()
{
    m_history->EnsureConnected();
}

// From a timer while something waits, and once at start-up.
void TSipPhoneForm::WritePendingRows()
{
    m_calls->WritePendingRows();
}
