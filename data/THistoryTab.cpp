#include "data/THistoryTab.h"

#include "core/Logging.h"
#include "data/DataGrids.h"
#include "data/TCallHistory.h"
#include "data/THistoryQuery.h"
#include "engine/IKestPhone.h"
#include "widgets/Guarded.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>

THistoryTab::THistoryTab(const Layout& layout, QWidget* parent) : QWidget(parent)
{
    setObjectName(QLatin1String(layout.sheet));
    Grid = dataGrid(this, layout.grid, 3, 0, 352, 400);
    ReplayButton =
        dataTabButton(this, layout.replay, QStringLiteral("Reproduzir Gravação"), layout.replayLeft, 402, 128);
    StopButton = dataTabButton(this, layout.stop, QStringLiteral("Parar"), 280, 402, 75);
}

void THistoryTab::attach(TCallHistory& history, THistoryQuery& list, const VontelPaths& paths,
                         std::function<IKestPhone*()> engine)
{
    m_history = &history;
    m_list = &list;
    m_paths = paths;
    m_engine = std::move(engine);
    attachListToGrid(Grid, &list, 111, 237);
    connect(Grid, &QTableView::doubleClicked, this, [this] { guarded(window(), [this] { GridDblClick(); }); });
    connect(ReplayButton, &QPushButton::clicked, this, [this] { guarded(window(), [this] { ReplayButtonClick(); }); });
    connect(StopButton, &QPushButton::clicked, this, [this] { guarded(window(), [this] { StopButtonClick(); }); });
    Grid->installEventFilter(this);
}

void THistoryTab::detach()
{
    Grid->removeEventFilter(this);
    m_history = nullptr;
    m_list = nullptr;
}

bool THistoryTab::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_list)
        return QWidget::eventFilter(watched, event);
    if (watched == Grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::ControlModifier) {
            guarded(window(), [this] { DeleteCurrentHistoryRow(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Errors reach the operator with the client's own text.
void THistoryTab::TabSheetShow()
{
    if (m_history->serverName().isEmpty() || !m_engine())
        return;
    m_history->EnsureConnected();
    m_list->close();
    m_list->setLogin(m_history->operatorLogin());
    QString error;
    if (!m_list->open(&error))
        throw VontelError(error);
}

void THistoryTab::GridDblClick()
{
    if (const HistoryRow* row = m_list->current())
        emit numberChosen(row->numero);
}

// "Reproduzir Gravação": without a current row there is no recording to name.
void THistoryTab::ReplayButtonClick()
{
    if (const HistoryRow* row = m_list->current())
        PlayRecordingQuietly(m_list->table() == HistoryTable::Received ? m_paths.receivedRecordingBase(row->ligacao)
                                                                       : m_paths.placedRecordingBase(row->ligacao));
}

// "Parar": stops whatever the engine plays.
void THistoryTab::StopButtonClick()
{
    if (IKestPhone* engine = m_engine())
        engine->StopPlayback();
}

// A missing or unreadable recording is not the operator's concern here; every error is dropped.
void THistoryTab::PlayRecordingQuietly(const QString& base)
{
    IKestPhone* engine = m_engine();
    if (!engine)
        return;
    try {
        // Never into a live call: an old customer's voice is for the operator's ears only.
        engine->PlayFileLocally(base + QStringLiteral(".wav"));
    } catch (...) {
        qCInfo(lcData) << "replay of" << base << "not played:" << currentExceptionText();
    }
}

// Ctrl+Delete: at once, without a question. The recording file stays.
void THistoryTab::DeleteCurrentHistoryRow()
{
    if (!m_list->current())
        return;
    QString error;
    if (!m_list->deleteCurrent(&error))
        throw VontelError(error);
}

// A list that fails to reopen only leaves its grid empty; the call's row exists all the same.
void THistoryTab::ShowAppendedRow(qint64 ligacao, const QString& login)
{
    m_list->setLogin(login);
    QString error;
    if (m_list->open(&error))
        m_list->locate(ligacao);
}
