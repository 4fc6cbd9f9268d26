#pragma once

#include "core/VontelPaths.h"
#include "data/PendingRows.h"
#include "data/THistoryQuery.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>

class TDatabaseConnection;

// The call log as the call logic writes it: a row when a call is answered or placed, its end when the call ends,
// rows kept on this workstation while the database cannot take them, and the rows a killed program left open.
// It writes through lists of its own, so the history tabs show and reload theirs whatever a call does.
class TCallHistory final : public QObject
{
    Q_OBJECT

public:
    TCallHistory(TDatabaseConnection& connection, const VontelPaths& paths, QObject* parent = nullptr);

    // The server the operator's box names: rows are written to it and journalled under its name. Empty: calls
    // write no rows.
    void setServerName(const QString& server) { m_server = server; }
    QString serverName() const { return m_server; }
    // The operator's login at the moment a row is written; it may throw when there is none to ask.
    void setLoginSource(std::function<QString()> source) { m_login = std::move(source); }
    QString operatorLogin() const;

    // Errors are thrown with the client's own text.
    void EnsureConnected();
    // Appends a row for the operator, now and Number; returns the key the insert produced. Database errors are
    // thrown.
    qint64 AppendHistoryRow(HistoryTable table, const QString& Number);
    // Writes FIM = now into the row with that key.
    void WriteHistoryEnd(HistoryTable table, qint64 Ligacao);
    // Rows a killed program (or a power loss) left open.
    void CloseRowsOfEarlierRun();

    // The database could not take a call's row: it waits in a file beside the recordings, with the call's own time
    // and number. Returns the entry's id, which names its provisional recording.
    QString KeepRowForLater(int LineId, HistoryTable table, const QString& Number);
    void SetPendingRowEnd(const QString& id);
    // Missed calls waiting in the same file count too, so the retry that calls WritePendingEntries keeps running
    // until TMissedCalls::WritePendingEntries has written them.
    bool HasPendingRows() const;
    // Writes the waiting rows of this server whose calls are over (not in upIds); keys whose FIM could not be
    // written are added to the lists. False when the server cannot be reached. Missed calls are left waiting.
    bool WritePendingEntries(const QSet<QString>& upIds, QList<qint64>* receivedEnds, QList<qint64>* placedEnds);

signals:
    // A row was added; the history tab of that table shows it.
    void rowAppended(HistoryTable table, qint64 ligacao, const QString& login);
    // A line for the status log.
    void statusLine(const QString& text);

private:
    THistoryQuery& writer(HistoryTable table) { return table == HistoryTable::Received ? m_received : m_placed; }

    TDatabaseConnection& m_connection;
    VontelPaths m_paths;
    THistoryQuery m_received;
    THistoryQuery m_placed;
    QString m_server;
    std::function<QString()> m_login;
    // Touches the list of open history rows while calls are up (see OpenRowsJournal).
    QTimer m_openRowsHeartbeat;
};
