#pragma once

#include "core/VontelPaths.h"
#include "data/PendingRows.h"
#include "data/TMissedCallsQuery.h"
#include "engine/MissedCall.h"

#include <QObject>

#include <optional>

class TCallHistory;
class TDatabaseConnection;

// The missed calls the call logic writes (LIGACOES_PERDIDAS): one row per incoming call that was not answered,
// for the operator, with why and the caller's address for calling back. A missed call must never interrupt the
// operator, so nothing here throws or shows an error box:
// - no server name: nothing is written, as for answered calls;
// - a server without the table (set up before missed calls were kept): the status log is told once a run, and
//   nothing is kept for later;
// - any other database error: the row waits on this workstation, in the history's pending-rows file with its own
//   time, until WritePendingEntries writes it.
class TMissedCalls final : public QObject
{
    Q_OBJECT

public:
    // The history lends the server name the rows go to and the operator's login; the connection is the one the
    // history writes through, and the pending-rows file below paths is the history's.
    TMissedCalls(TDatabaseConnection& connection, TCallHistory& history, const VontelPaths& paths,
                 QObject* parent = nullptr);

    TDatabaseConnection& connection() const { return m_connection; }

    // Writes the missed call for the operator's login of now: NUMERO the caller's digits, ENDERECO his full
    // address, MOTIVO the reason's text.
    void Record(const QString& Number, const QString& Address, MissedCallReason reason);
    // The missed calls waiting on this workstation for this server are written, with their own time; the call
    // model runs it from the same retry as TCallHistory::WritePendingEntries, after it. False when the server could
    // not take them (they wait for the next try). Never throws.
    bool WritePendingEntries();
    // Whether the server has the table (asked once per connection); when it has not, the status log is told, once a
    // run. Database errors are thrown, with the client's own text.
    bool ServerHasTable();

    // What the status log is told when the server has no table for missed calls.
    static QString noTableText();

signals:
    // A row was written; the missed-calls tab shows it.
    void rowAppended(qint64 ligacao, const QString& login);
    // A missed call waits on this workstation: the call model starts the retry that runs WritePendingEntries.
    void keptForLater();
    // A line for the status log.
    void statusLine(const QString& text);

private:
    enum class Outcome
    {
        Written,
        NoTable,
        Failed
    };
    Outcome write(const PendingRows::Entry& entry, qint64* key, QString* error);
    std::optional<bool> tableExists(QString* error);
    void tellNoTable();
    void keepForLater(const PendingRows::Entry& entry);

    TDatabaseConnection& m_connection;
    TCallHistory& m_history;
    VontelPaths m_paths;
    TMissedCallsQuery m_writer;
    // Per connection: a server's tables do not change under a session, and a reconnect may reach another server.
    std::optional<bool> m_tableExists;
    bool m_toldNoTable = false;
};
