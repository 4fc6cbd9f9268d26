#pragma once

#include "data/SqlDialect.h"
#include "data/TDataRows.h"

#include <QDateTime>
#include <QLocale>

#include <optional>

struct HistoryRow
{
    qint64 ligacao = 0;
    QDateTime dataHora;
    QString login;
    QString numero;
    QDateTime fim;
};

// A call-history list (UniQuery2: received calls, UniQuery3: placed calls): the 200 newest calls of the login
// in its LOGIN parameter, newest first. Shown in two columns, DATA_HORA and NUMERO.
class THistoryQuery final : public TDataRows<HistoryRow>
{
    Q_OBJECT

public:
    static constexpr int MaxRows = 200;
    static constexpr int LoginLength = 30;
    static constexpr int NumeroLength = 30;

    THistoryQuery(TDatabaseConnection& connection, HistoryTable table, QObject* parent = nullptr);

    // The LOGIN a row of this operator holds: cut to the column and in Windows-1252, never NULL. Rows are
    // written and filtered with this same value, so a long or accented login still finds its own calls.
    static QString storedLogin(const QString& login);

    HistoryTable table() const { return m_table; }
    QString login() const { return m_login; }
    // Kept while the list is closed; the next open uses it.
    void setLogin(const QString& login) { m_login = login; }
    bool open(QString* error);

    // Inserts a call (FIM empty) and returns the key the insert itself produced. The list is not touched.
    std::optional<qint64> appendCall(const QString& login, const QDateTime& when, const QString& numero,
                                     QString* error);
    // FIM of the row with this key, whatever row is current; fails unless exactly one row changed.
    bool writeEnd(qint64 ligacao, const QDateTime& when, QString* error);
    // Deletes the current row from its table; false with no current row or a failed delete.
    bool deleteCurrent(QString* error);
    // Makes the row with this key current; false when the list does not hold it.
    bool locate(qint64 ligacao);

    // The regional short date and long time, the time left out at exactly midnight.
    static QString dateTimeText(const QDateTime& value, const QLocale& locale = QLocale());

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    HistoryTable m_table;
    QString m_login;
};
