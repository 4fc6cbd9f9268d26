/*
 * Shows the missed calls in a grid and turns a double-click or Ctrl+Delete on it into an action on
 * the current row. The list exists only between attach and detach, and the handlers do nothing
 * without it. It is read again when the tab is shown and whenever a row is written.
 */
#include "data/TMissedCallsTab.h"

#include "core/VontelError.h"
#include "data/DataGrids.h"
#include "data/TCallHistory.h"
#include "data/TMissedCalls.h"
#include "data/TMissedCallsQuery.h"
#include "widgets/Guarded.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTableView>

TMissedCallsTab::TMissedCallsTab(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabSheet5"));
    // Where the history tabs have theirs; nothing below it.
    Grid = dataGrid(this, "CRDBGrid4", 3, 0, 352, 400);
}

TMissedCallsTab::~TMissedCallsTab() = default;

void TMissedCallsTab::attach(TCallHistory& history, TMissedCalls& missed, std::function<IKestPhone*()> engine)
{
    m_history = &history;
    m_missed = &missed;
    m_engine = std::move(engine);
    m_list = std::make_unique<TMissedCallsQuery>(missed.connection());
    // The time and the number as the history tabs show them; the address and the reason share the rest.
    attachListToGrid(Grid, m_list.get(), 111, 66);
    Grid->setColumnWidth(TMissedCallsQuery::EnderecoColumn, 86);
    connect(Grid, &QTableView::doubleClicked, this, [this] { guarded(window(), [this] { GridDblClick(); }); });
    // The connection is kept so that detach can cut it before the list goes.
    m_appended = connect(&missed, &TMissedCalls::rowAppended, this, &TMissedCallsTab::ShowAppendedRow);
    Grid->installEventFilter(this);
}

void TMissedCallsTab::detach()
{
    Grid->removeEventFilter(this);
    disconnect(m_appended);
    // The grid lets go of the model before the list is destroyed, as the view does not own it.
    Grid->setModel(nullptr);
    m_list.reset();
    m_history = nullptr;
    m_missed = nullptr;
}

bool TMissedCallsTab::eventFilter(QObject* watched, QEvent* event)
{
    if (m_list && watched == Grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            // DeleteCurrentRow throws when the delete fails, and an exception must not pass
            // through Qt's event delivery.
            guarded(window(), [this] { DeleteCurrentRow(); });
            // The key is used up here, so the grid does not handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TMissedCallsTab::TabSheetShow()
{
    if (!m_list || m_history->serverName().isEmpty() || !m_engine())
        return;
    m_history->EnsureConnected();
    // Closed before the table is asked for, so a server without it leaves an empty grid and not
    // the old rows.
    m_list->close();
    if (!m_missed->ServerHasTable())
        return;
    m_list->setLogin(m_history->operatorLogin());
    QString error;
    if (!m_list->open(&error))
        throw VontelError(error);
}

void TMissedCallsTab::GridDblClick()
{
    if (const MissedCallRow* row = m_list ? m_list->current() : nullptr)
        emit addressChosen(row->endereco);
}

void TMissedCallsTab::DeleteCurrentRow()
{
    if (!m_list || !m_list->current())
        return;
    QString error;
    if (!m_list->deleteCurrent(&error))
        throw VontelError(error);
}

// A list that fails to reopen only leaves its grid empty; the row exists all the same.
void TMissedCallsTab::ShowAppendedRow(qint64 ligacao, const QString& login)
{
    if (!m_list)
        return;
    m_list->setLogin(login);
    QString error;
    // Reading again puts the new row in its place by time, and locate then selects it.
    if (m_list->open(&error))
        m_list->locate(ligacao);
}
