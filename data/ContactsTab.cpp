#include "app/InputDialogs.h"
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "data/TContactsQuery.h"
#include "data/TDatabaseConnection.h"

#include <QComboBox>
#include <QLineEdit>

#include <optional>

namespace {

const QString kCaption = QStringLiteral("Contato");
const QString kCannotAdd = QStringLiteral("Não Foi Possível Incluir um Novo Contato");
const QString kCannotChange = QStringLiteral("Não Foi Possível Alterar o Contato");

struct ContactAnswers
{
    QString descricao;
    QString numero;
};

// Both dialogs and the two emptiness checks of "Novo Contato" and "Alterar Contato". Only a text of length
// zero is empty; spaces are a description.
std::optional<ContactAnswers> askContact(QWidget* parent, const QString& descricao, const QString& numero)
{
    const std::optional<QString> newDescricao =
        InputDialogs::askText(parent, kCaption, QStringLiteral("Descrição"), descricao);
    if (!newDescricao)
        return std::nullopt;
    const std::optional<QString> newNumero =
        InputDialogs::askText(parent, kCaption, QStringLiteral("Telefone"), numero);
    if (!newNumero)
        return std::nullopt;
    if (newDescricao->isEmpty())
        throw VontelError(QStringLiteral("Informe a Descrição do Contato"));
    if (newNumero->isEmpty())
        throw VontelError(QStringLiteral("Informe o Telefone do Contato"));
    return ContactAnswers{*newDescricao, *newNumero};
}

} // namespace

// "Atualizar": silent, the list stays closed when it cannot open.
void TSipPhoneForm::Button1Click()
{
    if (ui->Edit1->text().isEmpty())
        return;
    QString ignored;
    UniQuery1->close();
    UniQuery1->open(&ignored);
}

// "Novo Contato". Nothing is kept of a failed insert, so no later command can write it.
void TSipPhoneForm::Button2Click()
{
    if (ui->Edit1->text().isEmpty())
        return;
    const std::optional<ContactAnswers> answers = askContact(this, QString(), QString());
    if (!answers)
        return;
    if (!UniConnection1->isConnected())
        ReconnectDatabase(false);
    QString ignored;
    if ((!UniQuery1->isOpen() && !UniQuery1->open(&ignored)) ||
        !UniQuery1->appendContact(answers->descricao, answers->numero, &ignored))
        throw VontelError(kCannotAdd);
}

// "Alterar Contato" changes the contact that was selected when the command began, by its key, and nothing else:
// with no selected contact it refuses once the answers are checked.
void TSipPhoneForm::Button3Click()
{
    if (ui->Edit1->text().isEmpty())
        return;
    std::optional<ContactRow> picked;
    if (const ContactRow* row = UniQuery1->current())
        picked = *row;
    const std::optional<ContactAnswers> answers =
        askContact(this, picked ? picked->descricao : QString(), picked ? picked->numero : QString());
    if (!answers)
        return;
    if (!UniConnection1->isConnected())
        ReconnectDatabase(true);
    QString ignored;
    if (!picked || !UniQuery1->updateContact(picked->contato, answers->descricao, answers->numero, &ignored))
        throw VontelError(kCannotChange);
}

// The filter acts on every key release, whether or not the server box is empty.
void TSipPhoneForm::Edit2KeyUp()
{
    QString error;
    if (!UniQuery1->setFilterText(ui->Edit2->text(), &error))
        throw VontelError(error);
}

void TSipPhoneForm::CRDBGrid1DblClick()
{
    if (const ContactRow* row = UniQuery1->current())
        ui->AddressComboBox->setEditText(row->numero);
}

// Ctrl+Delete: at once, without a question.
void TSipPhoneForm::DeleteCurrentContact()
{
    if (!UniQuery1->current())
        return;
    QString error;
    if (!UniQuery1->deleteCurrent(&error))
        throw VontelError(error);
}
