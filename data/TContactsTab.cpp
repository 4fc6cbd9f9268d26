#include "data/TContactsTab.h"

#include "core/LocalFiles.h"
#include "data/DataGrids.h"
#include "data/TContactsQuery.h"
#include "data/TDatabaseConnection.h"
#include "widgets/Guarded.h"
#include "widgets/InputDialogs.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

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

TContactsTab::TContactsTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet1"));
    Button1 = dataTabButton(this, "Button1", QStringLiteral("Atualizar"), 3, 3, 75);
    Button2 = dataTabButton(this, "Button2", QStringLiteral("Novo Contato"), 193, 3, 79);
    Button3 = dataTabButton(this, "Button3", QStringLiteral("Alterar Contato"), 274, 3, 81);
    Edit2 = placeOnTab(new QLineEdit(this), "Edit2", 3, 31, 351, 19);
    CRDBGrid1 = dataGrid(this, "CRDBGrid1", 3, 56, 351, 344);
    Label1 = placeOnTab(new QLabel(QStringLiteral("Servidor"), this), "Label1", 3, 410, 44, 13);
    Edit1 = placeOnTab(new QLineEdit(this), "Edit1", 49, 404, 305, 19);
    Label1->setBuddy(Edit1);
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, Button3);
    QWidget::setTabOrder(Button3, Edit2);
    QWidget::setTabOrder(Edit2, Edit1);
    QWidget::setTabOrder(Edit1, CRDBGrid1);
}

void TContactsTab::attach(TDatabaseConnection& connection, TContactsQuery& contacts, const VontelPaths& paths)
{
    m_connection = &connection;
    m_contacts = &contacts;
    m_paths = paths;
    attachListToGrid(CRDBGrid1, &contacts, 207, 140);
    const auto bind = [this](QPushButton* button, void (TContactsTab::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded(window(), [&] { (this->*handler)(); }); });
    };
    bind(Button1, &TContactsTab::Button1Click);
    bind(Button2, &TContactsTab::Button2Click);
    bind(Button3, &TContactsTab::Button3Click);
    connect(CRDBGrid1, &QTableView::doubleClicked, this,
            [this] { guarded(window(), [this] { CRDBGrid1DblClick(); }); });
    for (QObject* watched :
         {static_cast<QObject*>(Edit1), static_cast<QObject*>(Edit2), static_cast<QObject*>(CRDBGrid1)})
        watched->installEventFilter(this);
}

void TContactsTab::detach()
{
    for (QObject* watched : {static_cast<QObject*>(Edit1), static_cast<QObject*>(Edit2),
                             static_cast<QObject*>(CRDBGrid1)})
        watched->removeEventFilter(this);
    m_connection = nullptr;
    m_contacts = nullptr;
}

bool TContactsTab::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_connection)
        return QWidget::eventFilter(watched, event);
    if (watched == Edit1 && event->type() == QEvent::FocusOut) {
        // Only when the focus moves to another control of this window: another window becoming active (the
        // incoming-call popup, a file dialog, alt-tab) or a menu opening is not leaving the box, and would
        // reconnect the lists, empty the grids and wait for an unreachable server each time.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            guarded(window(), [this] { Edit1Exit(); });
    } else if (watched == Edit2 && event->type() == QEvent::KeyRelease) {
        guarded(window(), [this] { Edit2KeyUp(); });
    } else if (watched == CRDBGrid1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            guarded(window(), [this] { DeleteCurrentContact(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Errors are ignored: a missing or unreadable file is an empty server name.
void TContactsTab::LoadServerName()
{
    Edit1->clear();
    Edit1->setText(LocalFiles::readFirstLine(m_paths.serverNameFile()));
}

// Silent: a workstation without a database still phones. The fallback password is tried only here, and only
// when the first one did not connect.
void TContactsTab::ConnectDatabase(const QString& ServerName)
{
    m_connection->clearServer();
    if (ServerName.isEmpty())
        return;
    const DatabaseSettings& settings = m_connection->settings();
    QString ignored;
    for (const QString& password : {settings.password, settings.fallbackPassword}) {
        if (m_connection->connectTo(ServerName, password, &ignored)) {
            m_contacts->open(&ignored);
            return;
        }
    }
}

// Silent as well; the server-name file changes only after a successful connect. "Atualizar" reopens the list.
void TContactsTab::Edit1Exit()
{
    const QString server = Edit1->text();
    if (server.isEmpty())
        return;
    QString ignored;
    if (m_connection->connectTo(server, m_connection->settings().password, &ignored))
        LocalFiles::writeLine(m_paths.serverNameFile(), server);
}

void TContactsTab::ReconnectDatabase(bool OpenContacts)
{
    QString ignored;
    if (!m_connection->connectTo(Edit1->text(), m_connection->settings().password, &ignored) ||
        (OpenContacts && !m_contacts->open(&ignored)))
        throw VontelError(QStringLiteral("Não Foi Possível Conectar ao Servidor de Contatos"));
}

// "Atualizar": silent, the list stays closed when it cannot open.
void TContactsTab::Button1Click()
{
    if (Edit1->text().isEmpty())
        return;
    QString ignored;
    m_contacts->close();
    m_contacts->open(&ignored);
}

// "Novo Contato". Nothing is kept of a failed insert, so no later command can write it.
void TContactsTab::Button2Click()
{
    if (Edit1->text().isEmpty())
        return;
    const std::optional<ContactAnswers> answers = askContact(window(), QString(), QString());
    if (!answers)
        return;
    if (!m_connection->isConnected())
        ReconnectDatabase(false);
    QString ignored;
    if ((!m_contacts->isOpen() && !m_contacts->open(&ignored)) ||
        !m_contacts->appendContact(answers->descricao, answers->numero, &ignored))
        throw VontelError(kCannotAdd);
}

// "Alterar Contato" changes the contact that was selected when the command began, by its key, and nothing else:
// with no selected contact it refuses once the answers are checked.
void TContactsTab::Button3Click()
{
    if (Edit1->text().isEmpty())
        return;
    std::optional<ContactRow> picked;
    if (const ContactRow* row = m_contacts->current())
        picked = *row;
    const std::optional<ContactAnswers> answers =
        askContact(window(), picked ? picked->descricao : QString(), picked ? picked->numero : QString());
    if (!answers)
        return;
    if (!m_connection->isConnected())
        ReconnectDatabase(true);
    QString ignored;
    if (!picked || !m_contacts->updateContact(picked->contato, answers->descricao, answers->numero, &ignored))
        throw VontelError(kCannotChange);
}

// The filter acts on every key release, whether or not the server box is empty.
void TContactsTab::Edit2KeyUp()
{
    QString error;
    if (!m_contacts->setFilterText(Edit2->text(), &error))
        throw VontelError(error);
}

void TContactsTab::CRDBGrid1DblClick()
{
    if (const ContactRow* row = m_contacts->current())
        emit numberChosen(row->numero);
}

// Ctrl+Delete: at once, without a question.
void TContactsTab::DeleteCurrentContact()
{
    if (!m_contacts->current())
        return;
    QString error;
    if (!m_contacts->deleteCurrent(&error))
        throw VontelError(error);
}
