/*
 * Shows the lines on their buttons and the shown line's parties in a list, following the call
 * model's signals. Each list row carries its connection number as item data, and that number, not
 * the address, identifies the party when it leaves or is hung up. Adding or removing a party moves
 * the selection to the last row, which is also the fallback when nothing is selected.
 */
#include "app/TLinePanel.h"

#include "app/TSipPhoneFormUi.h"
#include "telephony/TCallModel.h"

#include <QListWidget>
#include <QPushButton>

TLinePanel::TLinePanel(const TSipPhoneFormUi& ui, const TCallModel& calls, QObject* parent)
    : QObject(parent), m_calls(calls), LineButtons{ui.Line1Button, ui.Line2Button, ui.Line3Button,
                                                   ui.Line4Button, ui.Line5Button, ui.Line6Button},
      m_connections(ui.ConnectionsListBox)
{
    // The list follows the engine's report of a switch, and single parties of the shown line in between.
    connect(&calls, &TCallModel::currentLineChanged, this,
            [this](int LineId) { RefreshConnectionsList(m_calls.GetLine(LineId)); });
    // AddConnectionItem() and RemoveConnectionItem() get no line number, so they rely on the model
    // to report only the shown line's parties.
    connect(&calls, &TCallModel::connectionAdded, this, &TLinePanel::AddConnectionItem);
    connect(&calls, &TCallModel::connectionRemoved, this, &TLinePanel::RemoveConnectionItem);
    connect(&calls, &TCallModel::connectionsReset, this, [this] { RefreshConnectionsList(m_calls.GetCurrentLine()); });
    connect(&calls, &TCallModel::qualityChanged, this, &TLinePanel::UpdateLineQuality);
    // Read before any quality report can colour a button; UpdateLineQuality() goes back to it when
    // a call is no longer poor.
    m_captionColour = LineButtons.constFirst()->palette().color(QPalette::ButtonText);
}

QPushButton* TLinePanel::GetLineButton(int LineId) const
{
    return LineId >= 2 && LineId <= LineButtons.size() ? LineButtons[LineId - 1] : LineButtons.constFirst();
}

void TLinePanel::HighlightLineButton(int LineId)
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

void TLinePanel::UpdateLineButton(const TLineInfo& line)
{
    GetLineButton(line.Id)->setText((line.IsCallEstablished ? QStringLiteral("[x]Linha ") : QStringLiteral("Linha ")) +
                                    QString::number(line.Id));
}

void TLinePanel::UpdateLineQuality(int LineId)
{
    const TLineQuality& quality = m_calls.quality().line(LineId);
    QPushButton* button = GetLineButton(LineId);
    button->setToolTip(TCallQualityTracker::toolTipText(quality));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, quality.poor ? QColor(0xc0, 0x00, 0x00) : m_captionColour);
    button->setPalette(palette);
}

void TLinePanel::RefreshConnectionsList(const TLineInfo& line)
{
    m_connections->clear();
    for (auto it = line.Connections.cbegin(); it != line.Connections.cend(); ++it)
        AddConnectionItem(it.key(), it.value());
}

void TLinePanel::AddConnectionItem(int ConnId, const QString& address)
{
    // Built with the list as its parent, the item appends itself and belongs to the list.
    auto* item = new QListWidgetItem(address, m_connections);
    item->setData(Qt::UserRole, ConnId);
    m_connections->setCurrentItem(item);
}

void TLinePanel::RemoveConnectionItem(int ConnId)
{
    for (int row = 0; row < m_connections->count(); ++row) {
        if (m_connections->item(row)->data(Qt::UserRole).toInt() == ConnId) {
            // takeItem() gives up the list's ownership, so the item must be deleted here.
            delete m_connections->takeItem(row);
            break;
        }
    }
    if (m_connections->count() > 0)
        m_connections->setCurrentRow(m_connections->count() - 1);
}

bool TLinePanel::GetSelectedConnectionId(int& ConnId) const
{
    // Set before the empty check because the call button ignores the result and passes ConnId on
    // to HangUp(), 0 included.
    ConnId = 0;
    if (m_connections->count() == 0)
        return false;
    const QList<QListWidgetItem*> selected = m_connections->selectedItems();
    const QListWidgetItem* item =
        selected.isEmpty() ? m_connections->item(m_connections->count() - 1) : selected.constFirst();
    ConnId = item->data(Qt::UserRole).toInt();
    return true;
}
