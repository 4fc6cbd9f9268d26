#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "telephony/TIncomingCallForm.h"
#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

// What the call model changes on its own (engine events, the retry timer) reaches the controls here. None of these
// slots lets an error out: it would cross the model's signal.
void TSipPhoneForm::bindCallModel()
{
    TCallModel* calls = m_calls.get();
    connect(calls, &TCallModel::statusLine, this, &TSipPhoneForm::AppendStatusLine);
    connect(calls, &TCallModel::handlerFailed, this,
            [this](const QString& text) { MessageBoxes::showError(this, text); });
    connect(calls, &TCallModel::incomingCall, this, &TSipPhoneForm::ShowIncomingCall);
    connect(calls, &TCallModel::currentLineChanged, this, [this](int LineId) {
        const TLineInfo& line = m_calls->GetLine(LineId);
        RefreshConnectionsList(line);
        UpdateLineControls(line);
    });
    connect(calls, &TCallModel::lineChanged, this, [this](int LineId) {
        if (LineId == m_calls->currentLineId())
            UpdateLineControls(m_calls->GetLine(LineId));
        else
            UpdateLineButton(m_calls->GetLine(LineId));
    });
    connect(calls, &TCallModel::connectionAdded, this, &TSipPhoneForm::AddConnectionItem);
    connect(calls, &TCallModel::connectionRemoved, this, &TSipPhoneForm::RemoveConnectionItem);
    connect(calls, &TCallModel::connectionsReset, this, [this] { RefreshConnectionsList(m_calls->GetCurrentLine()); });
    connect(calls, &TCallModel::callerGone, this, &TSipPhoneForm::CloseIncomingDialogs);
    connect(calls, &TCallModel::userInputChanged, this, [this](int LineId) {
        if (LineId == m_calls->currentLineId())
            ui->UserInputLabel->setText(m_calls->GetLine(LineId).UserInputString);
    });
    connect(calls, &TCallModel::holdChanged, this, [this](int, bool held) {
        ui->HoldButton->setText(held ? QStringLiteral("Recuperar") : QStringLiteral("Reter"));
    });
    // The Play button's caption belongs to the button, the playing state to the line.
    connect(calls, &TCallModel::playbackChanged, this, [this](int, bool playing) {
        ui->PlayButton->setText(playing ? QStringLiteral("Parar") : QStringLiteral("Play"));
    });
    connect(calls, &TCallModel::recordingChanged, this, [this](int LineId, bool recording) {
        if (LineId == m_calls->currentLineId())
            ui->RecButton->setText(recording ? QStringLiteral("Parar") : QStringLiteral("Gravar"));
    });
}

QPushButton* TSipPhoneForm::GetLineButton(int LineId) const
{
    switch (LineId) {
    case 2:
        return ui->Line2Button;
    case 3:
        return ui->Line3Button;
    case 4:
        return ui->Line4Button;
    case 5:
        return ui->Line5Button;
    case 6:
        return ui->Line6Button;
    default:
        return ui->Line1Button;
    }
}

void TSipPhoneForm::HighlightLineButton(int LineId)
{
    for (QPushButton* button : LineButtons) {
        QFont font = button->font();
        font.setBold(false);
        button->setFont(font);
    }
    QPushButton* chosen = GetLineButton(LineId);
    QFont font = chosen->font();
    font.setBold(true);
    chosen->setFont(font);
}

// The list and the controls follow when the engine reports the switch.
void TSipPhoneForm::SelectLine(int LineId)
{
    HighlightLineButton(LineId);
    m_calls->SelectLine(LineId);
}

void TSipPhoneForm::UpdateLineButton(const TLineInfo& line)
{
    GetLineButton(line.Id)->setText((line.IsCallEstablished ? QStringLiteral("[x]Linha ") : QStringLiteral("Linha ")) +
                                    QString::number(line.Id));
}

void TSipPhoneForm::UpdateLineControls(const TLineInfo& line)
{
    UpdateLineButton(line);
    const bool busy = line.IsCallEstablished || line.IsCalling;
    ui->StartCallBtn->setText(busy ? QStringLiteral("Desligar") : QStringLiteral("Ligar"));
    ui->HoldButton->setVisible(line.IsCallEstablished);
    ui->HoldButton->setText(line.IsCallHeld ? QStringLiteral("Recuperar") : QStringLiteral("Reter"));
    ui->TransferButton->setVisible(line.IsCallEstablished);
    ui->JoinButton->setVisible(line.IsCallEstablished);
    ui->AddressComboBox->setEnabled(!busy);
    ui->UserInputLabel->setText(line.UserInputString);
}

void TSipPhoneForm::RefreshConnectionsList(const TLineInfo& line)
{
    ui->ConnectionsListBox->clear();
    for (auto it = line.Connections.cbegin(); it != line.Connections.cend(); ++it)
        AddConnectionItem(it.key(), it.value());
}

void TSipPhoneForm::AddConnectionItem(int ConnId, const QString& address)
{
    auto* item = new QListWidgetItem(address, ui->ConnectionsListBox);
    item->setData(Qt::UserRole, ConnId);
    ui->ConnectionsListBox->setCurrentItem(item);
}

void TSipPhoneForm::RemoveConnectionItem(int ConnId)
{
    QListWidget* list = ui->ConnectionsListBox;
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(Qt::UserRole).toInt() == ConnId) {
            delete list->takeItem(row);
            break;
        }
    }
    if (list->count() > 0)
        list->setCurrentRow(list->count() - 1);
}

bool TSipPhoneForm::GetSelectedConnectionId(int& ConnId) const
{
    ConnId = 0;
    const QListWidget* list = ui->ConnectionsListBox;
    if (list->count() == 0)
        return false;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    const QListWidgetItem* item = selected.isEmpty() ? list->item(list->count() - 1) : selected.constFirst();
    ConnId = item->data(Qt::UserRole).toInt();
    return true;
}

// The caller went away while its dialog was up: the dialog counts as not answered. Incoming calls usually ring on a
// line that is not shown (the operator is talking on another), and an earlier dialog may wait under a newer one, so
// every dialog of that line is closed, and only those: a refused second caller going away must not take the first
// caller's dialog with it. A hidden dialog has already given its answer.
void TSipPhoneForm::CloseIncomingDialogs(int LineId)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<TIncomingCallForm*>(widget);
        if (dialog && dialog->isVisible() && dialog->LineId() == LineId)
            dialog->reject();
    }
}
