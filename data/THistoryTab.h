#pragma once

#include "core/VontelPaths.h"
#include "data/SqlDialect.h"

#include <QWidget>

#include <functional>

class IKestPhone;
class QPushButton;
class QTableView;
class TCallHistory;
class THistoryQuery;

// A call-history tab ("Ligações Recebidas" or "Ligações Realizadas"): the operator's newest calls of one table,
// their recordings replayed on the speaker, and a row deleted with Ctrl+Delete.
class THistoryTab final : public QWidget
{
    Q_OBJECT

public:
    // The names and places of the controls, which differ a little between the two tabs.
    struct Layout
    {
        const char* sheet;
        const char* grid;
        const char* replay;
        int replayLeft;
        const char* stop;
    };
    explicit THistoryTab(const Layout& layout, QWidget* parent = nullptr);
    // The list this tab shows, made after the controls; the engine may be missing or change.
    void attach(TCallHistory& history, THistoryQuery& list, const VontelPaths& paths,
                std::function<IKestPhone*()> engine);
    // Before the call log and the list go.
    void detach();

    QTableView* Grid = nullptr;
    QPushButton* ReplayButton = nullptr; // "Reproduzir Gravação"
    QPushButton* StopButton = nullptr;   // "Parar"

    // The tab is shown: the list is read again for the operator's login.
    void TabSheetShow();
    void GridDblClick();
    void ReplayButtonClick();
    void StopButtonClick();
    void PlayRecordingQuietly(const QString& base);
    void DeleteCurrentHistoryRow();
    // A call's row was just written: the list shows it, on it.
    void ShowAppendedRow(qint64 ligacao, const QString& login);

signals:
    // A row's number goes to the address box.
    void numberChosen(const QString& numero);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TCallHistory* m_history = nullptr;
    THistoryQuery* m_list = nullptr;
    VontelPaths m_paths;
    std::function<IKestPhone*()> m_engine;
};
