#pragma once

#include "core/VontelPaths.h"
#include "data/HistoryTable.h"
#include "telephony/TLineInfo.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <vector>

class IKestPhone;
class TCallHistory;
class TMissedCalls;

// The calls' history rows: each call's row opened when it is answered or placed, its end written once the call is
// over, and the rows and ends that wait on this workstation while the database cannot take them. The lines stay
// the call model's: it hands them in where a row needs them.
class TCallRows final : public QObject
{
    Q_OBJECT

public:
    TCallRows(TCallHistory& history, const VontelPaths& paths, QObject* parent = nullptr);

    // LIGACAO of the newest history rows still open; 0 when none. Each line keeps the keys of its own call.
    qint64 currentReceivedCallId() const { return m_currentReceivedCallId; }
    qint64 currentPlacedCallId() const { return m_currentPlacedCallId; }
    // Rows of ended calls whose FIM is still to be written (a failed write is tried again at the next completion).
    const QList<qint64>& receivedRowsToClose() const { return m_receivedRowsToClose; }
    const QList<qint64>& placedRowsToClose() const { return m_placedRowsToClose; }

    // The call's row, for the operator, now and Number; its key, kept as the line's and the newest of its table, or
    // an error once the row waits for later. The engine (null while there is none) records a waiting row's call.
    qint64 OpenHistoryRow(IKestPhone* engine, TLineInfo& line, HistoryTable table, const QString& Number);
    // The call on the line has ended: its rows are closed at the next CloseOpenHistoryRows, and a row waiting on
    // this workstation gets its end there.
    void CallEnded(TLineInfo& line);
    void ScheduleRowClosing(TLineInfo& line);
    void CloseOpenHistoryRows();
    // Program exit: every row still open gets its end time now; errors are only logged.
    void CloseAllHistoryRowsAtExit(std::vector<TLineInfo>& lines);
    // Ends and rows kept on this workstation are written to the server; the lines' own waiting rows stay.
    void WritePendingRows(const std::vector<TLineInfo>& lines);
    // Missed calls kept on this workstation are written by the same retry; not owned.
    void setMissedCalls(TMissedCalls* missed);

signals:
    // The retry timer fired: the call model runs WritePendingRows with its lines, through its error guard.
    void retryDue();
    void statusLine(const QString& text);

private:
    void KeepRowForLater(IKestPhone* engine, TLineInfo& line, HistoryTable table, const QString& Number);

    TCallHistory& m_history;
    VontelPaths m_paths;
    qint64 m_currentReceivedCallId = 0;
    qint64 m_currentPlacedCallId = 0;
    QList<qint64> m_receivedRowsToClose;
    QList<qint64> m_placedRowsToClose;
    // Tries the database again while rows or ends wait on this workstation.
    QTimer m_pendingRowsRetry;
    TMissedCalls* m_missedCalls = nullptr;
};
