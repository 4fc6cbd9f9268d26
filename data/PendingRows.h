#pragma once

#include "data/HistoryTable.h"

#include <QDateTime>
#include <QList>
#include <QString>

// History rows of calls made while the database could not be written: kept on the workstation, in a small file beside
// the recordings, until the server takes them. Each call's recording waits under a provisional name meanwhile and gets
// its history name once its row exists. Missed calls wait in the same file.
class PendingRows
{
public:
    struct Entry
    {
        QString id; // unique on this workstation; also names the provisional recording
        HistoryTable table = HistoryTable::Received;
        QString server;
        QString login;
        QDateTime dataHora;
        QString numero;
        QDateTime fim; // invalid while the call is up
        // A missed call (LIGACOES_PERDIDAS) instead of a history row: complete as it is kept, no end, no
        // recording; table is not used. Files of builds before missed calls hold none.
        bool missed = false;
        QString endereco;
        QString motivo;
    };

    explicit PendingRows(const QString& path);

    QList<Entry> entries() const;
    void add(const Entry& entry);
    void setEnd(const QString& id, const QDateTime& fim);
    void remove(const QString& id);
    // Marks the file as written now (see OpenRowsJournal::touch); after a crash its time is the calls' end.
    void touch();
    QDateTime lastWritten() const;

private:
    void write(const QList<Entry>& entries);

    QString m_path;
};
