#pragma once

#include "data/TDataRows.h"

#include <optional>

struct ContactRow
{
    qint64 contato = 0;
    QString descricao;
    QString numero;
};

// The contacts list (UniQuery1): every contact by DESCRICAO, optionally narrowed by a filter text. Shown in two
// columns, DESCRICAO and NUMERO.
class TContactsQuery final : public TDataRows<ContactRow>
{
    Q_OBJECT

public:
    static constexpr int DescricaoLength = 30;
    static constexpr int NumeroLength = 20;

    explicit TContactsQuery(TDatabaseConnection& connection, QObject* parent = nullptr);

    bool open(QString* error);
    // Empty text: no condition. Otherwise DESCRICAO contains the text ('%' and '_' act as wildcards). A changed
    // condition closes the list and reopens it when it was open; when that open fails the previous condition
    // comes back, the list stays closed and false is returned. While closed the condition waits for the next open.
    bool setFilterText(const QString& text, QString* error);
    QString filterText() const { return m_filter; }

    // Inserts a contact and, when the list is open, adds it at the end as the current row; returns its key.
    std::optional<qint64> appendContact(const QString& descricao, const QString& numero, QString* error);
    // Changes the contact with this key; fails unless exactly one row changed. The list's copy follows.
    bool updateContact(qint64 contato, const QString& descricao, const QString& numero, QString* error);
    bool deleteCurrent(QString* error);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QString m_filter;
};
