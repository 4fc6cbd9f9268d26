#pragma once

#include "data/TDataRows.h"

#include <QDateTime>

#include <optional>

struct MissedCallRow
{
    qint64 ligacao = 0;
    QDateTime dataHora;
    QString login;
    QString numero;
    QString endereco;
    QString motivo;
};

// The missed-calls list (LIGACOES_PERDIDAS): the 200 newest missed calls of the login in its LOGIN parameter,
// newest first. Shown in four columns, DATA_HORA, NUMERO, ENDERECO and MOTIVO, as plain text.
class TMissedCallsQuery final : public TDataRows<MissedCallRow>
{
    Q_OBJECT

public:
    static constexpr int MaxRows = 200;
    static constexpr int NumeroLength = 30;
    static constexpr int EnderecoLength = 255;
    static constexpr int MotivoLength = 20;
    enum Column
    {
        DataHoraColumn,
        NumeroColumn,
        EnderecoColumn,
        MotivoColumn,
        ColumnCount
    };

    explicit TMissedCallsQuery(TDatabaseConnection& connection, QObject* parent = nullptr);

    QString login() const { return m_login; }
    // Kept while the list is closed; the next open uses it.
    void setLogin(const QString& login) { m_login = login; }
    bool open(QString* error);

    // Whether the server has the table; nullopt (and the error) when it could not be asked.
    std::optional<bool> tableExists(QString* error);
    // Inserts a missed call, its texts in Windows-1252 and cut to their columns, and returns the key the insert
    // itself produced. The list is not touched.
    std::optional<qint64> appendCall(const QString& login, const QDateTime& when, const QString& numero,
                                     const QString& endereco, const QString& motivo, QString* error);
    // Deletes the current row from the table; false with no current row or a failed delete.
    bool deleteCurrent(QString* error);
    // Makes the row with this key current; false when the list does not hold it.
    bool locate(qint64 ligacao);

    int columnCount(const QModelIndex& parent = {}) const override;
    // Display text only: a caller's name or address with markup in it is shown as the characters it is.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The column names (the data grids keep their title row hidden).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QString m_login;
};
