/*
 * Builds the window's database side and the call model and wires them to the tabs. One connection
 * serves the three queries and the history, and the history serves the call model and both history
 * tabs. Each object is built from ones made before it, so the order of creation matters.
 */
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
    m_uniConnection1 = std::make_unique<TDatabaseConnection>(DatabaseSettings::load(m_paths.databaseIniFile()));
    m_uniQuery1 = std::make_unique<TContactsQuery>(*m_uniConnection1);
    m_uniQuery2 = std::make_unique<THistoryQuery>(*m_uniConnection1, HistoryTable::Received);
    m_uniQuery3 = std::make_unique<THistoryQuery>(*m_uniConnection1, HistoryTable::Placed);
    m_history = std::make_unique<TCallHistory>(*m_uniConnection1, m_paths);
    // The login is read from the engine at each call of this function, not stored now. Without an
    // engine it throws instead of giving an empty login.
    m_history->setLoginSource([this] {
        if (!KestPhone)
            throw VontelError(QStringLiteral("O motor SIP não está disponível"));
        return KestPhone->Config()->OperatorLogin();
    });
    // Rows are written to the server the box names, as the operator leaves it.
    connect(ui->Edit1, &QLineEdit::textChanged, m_history.get(), &TCallHistory::setServerName);
    m_calls = std::make_unique<TCallModel>(*m_history, m_paths);

    // A getter and not the pointer: each call sees the engine of that moment, null while there is
    // none.
    const auto engine = [this] { return KestPhone.get(); };
    ui->ContactsTab->attach(*m_uniConnection1, *m_uniQuery1, m_paths);
    ui->ReceivedTab->attach(*m_history, *m_uniQuery2, m_paths, engine);
    ui->PlacedTab->attach(*m_history, *m_uniQuery3, m_paths, engine);
    connect(m_history.get(), &TCallHistory::rowAppended, this,
            [this](HistoryTable table, qint64 ligacao, const QString& login) {
                (table == HistoryTable::Received ? ui->ReceivedTab : ui->PlacedTab)->ShowAppendedRow(ligacao, login);
            });
}

void TSipPhoneForm::EnsureConnected()
{
    m_history->EnsureConnected();
}
