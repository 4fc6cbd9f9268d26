#pragma once

#include "core/VontelPaths.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TContactsQuery;
class TDatabaseConnection;

// The "Contatos" tab: the shared contacts directory, its filter, and the server box that names the database of the
// whole program.
class TContactsTab final : public QWidget
{
    Q_OBJECT

public:
    explicit TContactsTab(QWidget* parent = nullptr);
    // The connection and its contacts list, made after the controls.
    void attach(TDatabaseConnection& connection, TContactsQuery& contacts, const VontelPaths& paths);
    // Before the connection and the list go: no event (the server box losing the focus as the window closes)
    // reaches them any more.
    void detach();

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QTableView* CRDBGrid1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;

    // Database connection.
    void LoadServerName();
    void ConnectDatabase(const QString& ServerName);
    void Edit1Exit();
    void ReconnectDatabase(bool OpenContacts);

    // Contacts.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Edit2KeyUp();
    void CRDBGrid1DblClick();
    void DeleteCurrentContact();

signals:
    // A contact's number goes to the address box.
    void numberChosen(const QString& numero);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TDatabaseConnection* m_connection = nullptr;
    TContactsQuery* m_contacts = nullptr;
    VontelPaths m_paths;
};
