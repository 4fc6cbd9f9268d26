#include "telephony/TCallRows.h"

#include "core/Logging.h"
#include "core/VontelError.h"
#include "data/TCallHistory.h"
#include "data/TMissedCalls.h"
#include "engine/IKestPhone.h"

#include <QSet>

TCallRows::TCallRows(TCallHistory& history, const VontelPaths& paths, QObject* parent)
    : QObject(parent), m_history(history), m_paths(paths)
{
    m_pendingRowsRetry.setInterval(15000);
    connect(&m_pendingRowsRetry, &QTimer::timeout, this, &TCallRows::retryDue);
}

// A database error reaches the error display once: the call stays placed or answered, the markers keep their
// values, and the call is recorded all the same while its row waits on this workstation for the server.
qint64 TCallRows::OpenHistoryRow(IKestPhone* engine, TLineInfo& line, HistoryTable table, const QString& Number)
{
    qint64 ligacao = 0;
    try {
        m_history.EnsureConnected();
        ligacao = m_history.AppendHistoryRow(table, Number);
    } catch (const VontelError&) {
        KeepRowForLater(engine, line, table, Number);
        throw;
    }
    if (table == HistoryTable::Received) {
        m_currentReceivedCallId = ligacao;
        line.ReceivedCallId = ligacao;
    } else {
        m_currentPlacedCallId = ligacao;
        line.PlacedCallId = ligacao;
    }
    return ligacao;
}

// The call is recorded under a provisional name until its row exists.
void TCallRows::KeepRowForLater(IKestPhone* engine, TLineInfo& line, HistoryTable table, const QString& Number)
{
    if (!engine)
        return;
    line.PendingRowId = m_history.KeepRowForLater(line.Id, table, Number);
    engine->StartRecording(line.Id, m_paths.pendingRecordingBase(line.PendingRowId));
    m_pendingRowsRetry.start();
}

void TCallRows::CallEnded(TLineInfo& line)
{
    ScheduleRowClosing(line);
    if (!line.PendingRowId.isEmpty()) {
        m_history.SetPendingRowEnd(line.PendingRowId);
        line.PendingRowId.clear();
    }
}

void TCallRows::ScheduleRowClosing(TLineInfo& line)
{
    if (line.ReceivedCallId > 0)
        m_receivedRowsToClose.append(line.ReceivedCallId);
    if (line.PlacedCallId > 0)
        m_placedRowsToClose.append(line.PlacedCallId);
    line.ReceivedCallId = 0;
    line.PlacedCallId = 0;
    // A row whose end cannot be written now is tried again while the program runs, not only at the next call.
    if (!m_receivedRowsToClose.isEmpty() || !m_placedRowsToClose.isEmpty())
        m_pendingRowsRetry.start();
}

// A step of the call-completion hook: the rows of calls that have ended, received ones first. A row leaves the list
// only once it has its end time, so a failed write is tried again at the next completion; the markers go back to
// 0 when the row they name is closed.
void TCallRows::CloseOpenHistoryRows()
{
    const auto closeRows = [this](QList<qint64>& rows, HistoryTable table, qint64& current) {
        while (!rows.isEmpty()) {
            const qint64 ligacao = rows.constFirst();
            m_history.WriteHistoryEnd(table, ligacao);
            rows.removeFirst();
            if (current == ligacao)
                current = 0;
        }
    };
    closeRows(m_receivedRowsToClose, HistoryTable::Received, m_currentReceivedCallId);
    closeRows(m_placedRowsToClose, HistoryTable::Placed, m_currentPlacedCallId);
}

// The engine is about to end every call with the program: their rows are closed now, since no cleared-call event
// will arrive any more.
void TCallRows::CloseAllHistoryRowsAtExit(std::vector<TLineInfo>& lines)
{
    for (TLineInfo& line : lines)
        ScheduleRowClosing(line);
    try {
        CloseOpenHistoryRows();
    } catch (const std::exception& error) {
        emit statusLine(QString::fromUtf8(error.what()));
    } catch (...) {
        qCWarning(lcTelephony) << "history rows at exit:" << currentExceptionText();
    }
}

// Silent, from a timer while something waits and once at start-up: ends that could not be written are written,
// and rows kept on the workstation become rows of the server. Anything that still fails waits for the next try.
void TCallRows::WritePendingRows(const std::vector<TLineInfo>& lines)
{
    const bool endsWaiting = !m_receivedRowsToClose.isEmpty() || !m_placedRowsToClose.isEmpty();
    if (!endsWaiting && !m_history.HasPendingRows()) {
        m_pendingRowsRetry.stop();
        return;
    }
    // Something waits: the timer runs until it is written (at start-up it is not running yet).
    if (!m_pendingRowsRetry.isActive())
        m_pendingRowsRetry.start();
    if (m_history.serverName().isEmpty())
        return;
    try {
        m_history.EnsureConnected();
    } catch (const VontelError&) {
        return;
    }
    if (endsWaiting) {
        try {
            CloseOpenHistoryRows();
        } catch (...) {
            // Tried again at the next retry.
            qCWarning(lcData) << "ends of history rows not written:" << currentExceptionText();
            return;
        }
    }
    QSet<QString> up;
    for (const TLineInfo& line : lines) {
        if (!line.PendingRowId.isEmpty())
            up.insert(line.PendingRowId);
    }
    m_history.WritePendingEntries(up, &m_receivedRowsToClose, &m_placedRowsToClose);
    if (m_missedCalls)
        m_missedCalls->WritePendingEntries();
}

void TCallRows::setMissedCalls(TMissedCalls* missed)
{
    m_missedCalls = missed;
    // A missed call kept on this workstation waits for the same retry as the history's rows.
    if (missed)
        connect(missed, &TMissedCalls::keptForLater, this, [this] { m_pendingRowsRetry.start(); });
}
