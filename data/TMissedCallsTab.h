#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class IKestPhone;
class QTableView;
class TCallHistory;
class TMissedCalls;
class TMissedCallsQuery;

// The missed-calls tab: the operator's newest missed calls, newest first, each with its time, number, address and
// reason. A double-click hands the caller's address on for calling back; Ctrl+Delete deletes a row. A missed call
// has no recording, so the tab has no replay buttons.
class TMissedCallsTab final : public QWidget
{
    Q_OBJECT

public:
    explicit TMissedCallsTab(QWidget* parent = nullptr);
    ~TMissedCallsTab() override;

    // The call log and its missed calls, made after the controls. The tab makes its list on their connection and
    // follows the rows they write; the engine may be missing (null) or change.
    void attach(TCallHistory& history, TMissedCalls& missed, std::function<IKestPhone*()> engine);
    // Before the call log, the missed calls or the connection go.
    void detach();

    QTableView* Grid = nullptr; // "CRDBGrid4"
    // The list the grid shows; null until attached.
    TMissedCallsQuery* List() const { return m_list.get(); }

    // The tab is shown: the list is read again for the operator's login. Errors are thrown with the client's text;
    // a server without the table leaves the list empty and tells the status log once.
    void TabSheetShow();
    void GridDblClick();
    // Ctrl+Delete: at once, without a question.
    void DeleteCurrentRow();
    // A missed call's row was just written: the list shows it, on it.
    void ShowAppendedRow(qint64 ligacao, const QString& login);

signals:
    // A row's address (ENDERECO) goes to the address box.
    void addressChosen(const QString& address);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TCallHistory* m_history = nullptr;
    TMissedCalls* m_missed = nullptr;
    std::unique_ptr<TMissedCallsQuery> m_list;
    std::function<IKestPhone*()> m_engine;
    QMetaObject::Connection m_appended;
};
