/*
 * Builds the dialog that takes a transfer target: a typed address or, through an optional list,
 * another line. SetConsultLines fills the list and shows it when there are lines; before that it
 * is hidden and empty, and GetSelectedLineId gives 0. Picking a line disables the address field,
 * and going back to the first entry enables it again.
 */
#include "telephony/TTransferForm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

struct TTransferForm::Ui
{
    QLineEdit* TransferToEdit = nullptr;
    QComboBox* ConsultLineComboBox = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void setupUi(QDialog* dialog)
    {
        TransferToEdit = new QLineEdit(dialog);
        TransferToEdit->setObjectName(QStringLiteral("TransferToEdit"));
        TransferToEdit->setGeometry(8, 12, 278, 21);

        // In the free space left of the buttons, so the dialog keeps its size.
        ConsultLineComboBox = new QComboBox(dialog);
        ConsultLineComboBox->setObjectName(QStringLiteral("ConsultLineComboBox"));
        ConsultLineComboBox->setEditable(false);
        ConsultLineComboBox->setGeometry(8, 49, 116, 21);
        ConsultLineComboBox->hide();

        OkButton = new QPushButton(QStringLiteral("OK"), dialog);
        OkButton->setObjectName(QStringLiteral("OkButton"));
        OkButton->setGeometry(130, 47, 75, 25);
        OkButton->setDefault(true);

        CancelButton = new QPushButton(QStringLiteral("Cancelar"), dialog);
        CancelButton->setObjectName(QStringLiteral("CancelButton"));
        CancelButton->setGeometry(211, 47, 75, 25);
        // With auto-default on, Cancelar would take the default role from OK whenever it got the
        // focus.
        CancelButton->setAutoDefault(false);
    }
};

TTransferForm::TTransferForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui>())
{
    setObjectName(QStringLiteral("TransferForm"));
    setWindowTitle(QStringLiteral("Transferir"));
    // A title bar without buttons: the dialog ends through OK or Cancelar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(294, 80);

    ui->setupUi(this);
    connect(ui->ConsultLineComboBox, &QComboBox::currentIndexChanged, this,
            [this] { ui->TransferToEdit->setEnabled(GetSelectedLineId() == 0); });
    connect(ui->OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TTransferForm::~TTransferForm() = default;

void TTransferForm::SetConsultLines(const QList<int>& LineIds)
{
    QComboBox* combo = ui->ConsultLineComboBox;
    combo->clear();
    // Must stay the first entry: index 0 is chosen below, and its data 0 means the typed address.
    // With LineIds 2 and 5 the entries carry 0, 2 and 5.
    combo->addItem(QStringLiteral("Endereço"), 0);
    for (const int LineId : LineIds)
        combo->addItem(QStringLiteral("Linha") + QString::number(LineId), LineId);
    combo->setCurrentIndex(0);
    combo->setVisible(!LineIds.isEmpty());
}

int TTransferForm::GetSelectedLineId() const
{
    // An empty list has no current data, and the invalid QVariant converts to 0.
    return ui->ConsultLineComboBox->currentData().toInt();
}

QComboBox* TTransferForm::ConsultLineComboBox() const
{
    return ui->ConsultLineComboBox;
}

QLineEdit* TTransferForm::TransferToEdit() const
{
    return ui->TransferToEdit;
}

QPushButton* TTransferForm::OkButton() const
{
    return ui->OkButton;
}

QPushButton* TTransferForm::CancelButton() const
{
    return ui->CancelButton;
}
