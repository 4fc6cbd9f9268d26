#include "telephony/TJoinForm.h"

#include <QComboBox>
#include <QPushButton>

struct TJoinForm::Ui
{
    QComboBox* LineComboBox = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void setupUi(QDialog* dialog)
    {
        LineComboBox = new QComboBox(dialog);
        LineComboBox->setObjectName(QStringLiteral("LineComboBox"));
        LineComboBox->setEditable(false);
        LineComboBox->setGeometry(8, 14, 338, 21);

        // Neither button is the default one, so Enter chooses nothing by itself.
        OkButton = new QPushButton(QStringLiteral("OK"), dialog);
        OkButton->setObjectName(QStringLiteral("OkButton"));
        OkButton->setGeometry(190, 49, 75, 25);
        OkButton->setAutoDefault(false);

        CancelButton = new QPushButton(QStringLiteral("Cancelar"), dialog);
        CancelButton->setObjectName(QStringLiteral("CancelButton"));
        CancelButton->setGeometry(271, 49, 75, 25);
        CancelButton->setAutoDefault(false);
    }
};

TJoinForm::TJoinForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui>())
{
    setObjectName(QStringLiteral("JoinForm"));
    setWindowTitle(QStringLiteral("Juntar"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(354, 82);

    // The widget pointers are null until setupUi has run, so the connections come after it.
    ui->setupUi(this);
    connect(ui->LineComboBox, &QComboBox::currentIndexChanged, this, &TJoinForm::LineComboBoxChange);
    connect(ui->OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defaulted here, where Ui is complete: unique_ptr cannot delete a type the header only declares.
TJoinForm::~TJoinForm() = default;

void TJoinForm::SetCurrentLineId(int LineId)
{
    QComboBox* combo = ui->LineComboBox;
    combo->clear();
    for (int i = 1; i <= 6; ++i) {
        // The number goes along as item data because positions shift past the skipped line: with
        // LineId 3, Linha4 sits at index 2.
        if (i != LineId)
            combo->addItem(QStringLiteral("Linha") + QString::number(i), i);
    }
    combo->setCurrentIndex(0);
    CurrentLineId = LineId;
    // Read once more directly, since currentIndexChanged stays silent when the index is already 0.
    LineComboBoxChange();
}

// No selection (an empty list) reads as line 0, which names no line.
void TJoinForm::LineComboBoxChange()
{
    SelectedLineId = ui->LineComboBox->currentData().toInt();
}

QComboBox* TJoinForm::LineComboBox() const
{
    return ui->LineComboBox;
}

QPushButton* TJoinForm::OkButton() const
{
    return ui->OkButton;
}

QPushButton* TJoinForm::CancelButton() const
{
    return ui->CancelButton;
}
