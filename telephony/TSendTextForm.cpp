/*
 * Builds the fixed-size dialog that takes a message text, a destination and a Unicode choice. The
 * constructor creates the widgets through Ui::setupUi and connects the send button to accept.
 * Nothing is sent or checked here: the inputs are read through the accessors, whose widgets live
 * as long as the dialog.
 */
#include "telephony/TSendTextForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Only points at the widgets; the dialog is their parent and deletes them.
struct TSendTextForm::Ui
{
    QLineEdit* MessageEdit = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* AddrEdit = nullptr;
    QCheckBox* UnicodeCheckBox = nullptr;
    QPushButton* SendButton = nullptr;

    void setupUi(QDialog* dialog)
    {
        MessageEdit = new QLineEdit(dialog);
        MessageEdit->setObjectName(QStringLiteral("MessageEdit"));
        MessageEdit->setGeometry(0, 0, 393, 21);

        Label1 = new QLabel(QStringLiteral("Destino"), dialog);
        Label1->setObjectName(QStringLiteral("Label1"));
        Label1->setGeometry(0, 27, 82, 17);
        Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

        AddrEdit = new QLineEdit(dialog);
        AddrEdit->setObjectName(QStringLiteral("AddrEdit"));
        AddrEdit->setGeometry(88, 24, 161, 21);
        Label1->setBuddy(AddrEdit);

        UnicodeCheckBox = new QCheckBox(QStringLiteral("Unicode"), dialog);
        UnicodeCheckBox->setObjectName(QStringLiteral("UnicodeCheckBox"));
        UnicodeCheckBox->setGeometry(256, 24, 73, 25);
        UnicodeCheckBox->setChecked(true);

        SendButton = new QPushButton(QStringLiteral("Enviar"), dialog);
        SendButton->setObjectName(QStringLiteral("SendButton"));
        SendButton->setGeometry(336, 24, 57, 25);
        // A push button in a QDialog is auto-default unless told otherwise, and Enter in a text
        // field would then press it.
        SendButton->setAutoDefault(false);

        // The pairs are chained in order, each starting where the last one ended; swapping the
        // calls could give another tab sequence.
        QWidget::setTabOrder(MessageEdit, AddrEdit);
        QWidget::setTabOrder(AddrEdit, UnicodeCheckBox);
        QWidget::setTabOrder(UnicodeCheckBox, SendButton);
    }
};

TSendTextForm::TSendTextForm(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui>())
{
    setObjectName(QStringLiteral("SendTextForm"));
    setWindowTitle(QStringLiteral("Enviar Mensagem de Texto"));
    // CustomizeWindowHint drops the default title-bar buttons, so the close button has to be asked
    // for by name.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    setFixedSize(397, 48);

    ui->setupUi(this);
    connect(ui->SendButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Defaulted here, because deleting Ui needs its full definition.
TSendTextForm::~TSendTextForm() = default;

QLineEdit* TSendTextForm::MessageEdit() const
{
    return ui->MessageEdit;
}

QLabel* TSendTextForm::Label1() const
{
    return ui->Label1;
}

QLineEdit* TSendTextForm::AddrEdit() const
{
    return ui->AddrEdit;
}

QCheckBox* TSendTextForm::UnicodeCheckBox() const
{
    return ui->UnicodeCheckBox;
}

QPushButton* TSendTextForm::SendButton() const
{
    return ui->SendButton;
}
