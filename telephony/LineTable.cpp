#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "telephony/TIncomingCallForm.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

TLineInfo& TSipPhoneForm::GetLine(int LineId)
{
    if (LineId < 1 || LineId > LinesTbl.size())
        throw VontelError(QStringLiteral("Linha inexistente: %1").arg(LineId));
    return LinesTbl[LineId - 1];
}

TLineInfo& TSipPhoneForm::GetCurrentLine()
{
    return GetLine(CurrentLineId);
}

QPushButton* TSipPhoneForm::GetLineButton(int LineId) const
{
    switch (LineId) {
    case 2: return ui->Line2Button;
    case 3: return ui->Line3Button;
    case 4: return ui->Line4Button;
    case 5: return ui->Line5Button;
    case 6: return ui->Line6Button;
    default: return ui->Line1Button;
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
    CurrentLineId = LineId;
    KestPhone->SetCurrentLine(LineId);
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

void TSipPhoneForm::KestPhone_OnLineSwitched(int LineId)
{
    TLineInfo& line = GetLine(LineId);
    CurrentLineId = LineId;
    RefreshConnectionsList(line);
    UpdateLineControls(line);
}

void TSipPhoneForm::KestPhone_OnEstablishedConnection(const QString& AddrFrom, const QString& AddrTo, int ConnId,
                                                      int LineId)
{
    TLineInfo& line = GetLine(LineId);
    const QString address = line.IsCalling ? AddrTo : AddrFrom;
    if (line.Connections.contains(ConnId))
        throw VontelError(QStringLiteral("Conexão %1 já existe na linha %2").arg(ConnId).arg(LineId));
    line.Connections.insert(ConnId, address);
    if (LineId == CurrentLineId)
        AddConnectionItem(ConnId, address);
}

void TSipPhoneForm::KestPhone_OnClearedConnection(int ConnId, int LineId)
{
    // After a join the party's entry lives on the line it was joined into, while the engine still names the party's
    // own line: the line that lists the connection is the one it leaves.
    int holder = LineId;
    if (!GetLine(LineId).Connections.contains(ConnId)) {
        for (int line = 1; line <= int(LinesTbl.size()); ++line) {
            if (GetLine(line).Connections.contains(ConnId)) {
                holder = line;
                break;
            }
        }
    }
    const bool known = GetLine(holder).Connections.remove(ConnId) > 0;
    if (holder == CurrentLineId)
        RemoveConnectionItem(ConnId);
    if (known)
        CloseIncomingDialogs(holder);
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
