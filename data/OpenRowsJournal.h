#pragma once

#include "data/HistoryTable.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The history rows this workstation opened and has not closed yet, kept in a small file beside the recordings. A
// program that was killed, or lost its power, mid-call finds its calls' rows there at the next start and writes
// their end; a clean end of the program leaves the file empty.
class OpenRowsJournal
{
public:
    struct Entry
    {
        HistoryTable table = HistoryTable::Received;
        qint64 ligacao = 0;
        // The database server the row is on: a key means nothing on another one.
        QString server;
        bool operator==(const Entry& other) const
        {
            return table == other.table && ligacao == other.ligacao && server == other.server;
        }
    };

    explicit OpenRowsJournal(const QString& path);

    QList<Entry> entries() const;
    // Each change rewrites the file at once (it is a few lines); write errors leave it as it was.
    void add(const Entry& entry);
    void remove(const Entry& entry);
    // Marks the file as written now: while calls are up the program does so every few seconds, so that after a
    // crash the file's time says, within those seconds, when the program stopped.
    void touch();
    // When the file was last written or touched.
    QDateTime lastWritten() const;

private:
    void write(const QList<Entry>& entries);

    QString m_path;
};
