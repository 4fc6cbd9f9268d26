/*
 * Passes events between the main window and its contacts and history tabs. bindDataControls makes
 * the connections; from then on, switching to a history page calls that tab's TabSheetShow, and a
 * number chosen in a list goes to the address box. The button slots forward to the history tabs.
 */
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "data/TContactsTab.h"
#include "data/THistoryTab.h"
#include "widgets/Guarded.h"

#include <QComboBox>
#include <QTabWidget>

void TSipPhoneForm::bindDataControls()
{
    // Pages are told apart by widget and not by index, so reordering them does not break the
    // choice.
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        guarded(this, [this] {
            if (ui->PageControl1->currentWidget() == ui->TabSheet3)
                TabSheet3Show();
            else if (ui->PageControl1->currentWidget() == ui->TabSheet4)
                TabSheet4Show();
        });
    });
    connect(ui->ContactsTab, &TContactsTab::numberChosen, this, &TSipPhoneForm::ShowChosenNumber);
    connect(ui->ReceivedTab, &THistoryTab::numberChosen, this, &TSipPhoneForm::ShowChosenNumber);
    connect(ui->PlacedTab, &THistoryTab::numberChosen, this, &TSipPhoneForm::ShowChosenNumber);
}

void TSipPhoneForm::ShowChosenNumber(const QString& numero)
{
    // Only the edit text changes: nothing is dialled, and the number joins the drop-down list when
    // StartCallBtnClick dials it.
    ui->AddressComboBox->setEditText(numero);
}

void TSipPhoneForm::TabSheet3Show()
{
    ui->ReceivedTab->TabSheetShow();
}

void TSipPhoneForm::TabSheet4Show()
{
    ui->PlacedTab->TabSheetShow();
}

void TSipPhoneForm::Button4Click()
{
    ui->ReceivedTab->ReplayButtonClick();
}

void TSipPhoneForm::Button5Click()
{
    ui->PlacedTab->ReplayButtonClick();
}

// "Parar", both tabs: stops whatever the engine plays.
void TSipPhoneForm::Button6Click()
{
    ui->PlacedTab->StopButtonClick();
}
