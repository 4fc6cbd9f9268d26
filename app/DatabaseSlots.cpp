#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "data/TCallHistory.h"
#include "data/TContactsQuery.h"
#include "data/TContactsTab.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "data/THistoryTab.h"
#include "engine/IConfig.h"

#include <QLineEdit>

void TSipPhoneForm::CreateDataParts()
{
    UniConnection1 = std::make_unique<TDatabaseConnection>(DatabaseSettings::load(m_paths.databaseIniFile()));
    UniQuery1 = std::make_unique<TContactsQuery>(*UniConnection1);
    UniQuery2 = std::make_unique<THistoryQuery>(*UniConnection1, HistoryTable::Received);
    UniQuery3 = std::make_unique<THistoryQuery>(*UniConnection1, HistoryTable::Placed);
    m_history = std::make_unique<TCallHistory>(*UniConnection1, m_paths);
    m_history->setLoginSource([this] {
        if (!KestPhone)
            throw VontelError(QStringLiteral("O motor SIP não está disponível"));
        return KestPhone->Config()->OperatorLogin();
    });
    // Rows are written to the server the box names, as the operator leaves it.
    connect(ui->Edit1, &QLineEdit::textChanged, m_history.get(), &TCallHistory::setServerName);
    m_calls = std::make_unique<TCallModel>(*m_history, m_paths);

    const auto engine = [this] { return KestPhone.get(); };
    ui->ContactsTab->attach(*UniConnection1, *UniQuery1, m_paths);
    ui->ReceivedTab->attach(*m_history, *UniQuery2, m_paths, engine);
    ui->PlacedTab->attach(*m_history, *UniQuery3, m_paths, engine);
    connect(m_history.get(), &TCallHistory::rowAppended, this,
            [this](HistoryTable table, qint64 ligacao, const QString& login) {
                (table == HistoryTable::Received ? ui->ReceivedTab : ui->PlacedTab)->ShowAppendedRow(ligacao, login);
            });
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
