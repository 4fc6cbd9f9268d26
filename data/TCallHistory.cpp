#include "data/TCallHistory.h"

#include "core/RecordingChecksum.h"
#include "core/VontelError.h"
#include "data/OpenRowsJournal.h"
#include "data/TDatabaseConnection.h"

#include <QFile>
#include <QFileInfo>

TCallHistory::TCallHistory(TDatabaseConnection& connection, const VontelPaths& paths, QObject* parent)
    : QObject(parent), m_connection(connection), m_paths(paths), m_received(connection, HistoryTable::Received),
      m_placed(connection, HistoryTable::Placed)
{
    m_openRowsHeartbeat.setInterval(5000);
    connect(&m_openRowsHeartbeat, &QTimer::timeout, this, [this] {
        OpenRowsJournal(m_paths.openRowsFile()).touch();
        PendingRows(m_paths.pendingRowsFile()).touch();
    });
}

QString TCallHistory::operatorLogin() const
{
    if (!m_login)
        throw VontelError(QStringLiteral("O motor SIP não está disponível"));
    return m_login();
}

void TCallHistory::EnsureConnected()
{
    QString error;
    if (!m_connection.ensureConnected(&error))
        throw VontelError(error);
}

// The key comes from the insert itself: re-reading "the newest row of this login" could pick another
// workstation's call of the same instant.
qint64 TCallHistory::AppendHistoryRow(HistoryTable table, const QString& Number)
{
    const QString login = operatorLogin();
    EnsureConnected();
    QString error;
    const std::optional<qint64> key = writer(table).appendCall(login, QDateTime::currentDateTime(), Number, &error);
    if (!key)
        throw VontelError(error);
    // Until its end is written the row is listed on this workstation, for the next start after a killed program.
    OpenRowsJournal(m_paths.openRowsFile()).add({table, *key, m_server});
    m_openRowsHeartbeat.start();
    emit rowAppended(table, *key, login);
    return *key;
}

void TCallHistory::WriteHistoryEnd(HistoryTable table, qint64 Ligacao)
{
    EnsureConnected();
    QString error;
    if (!writer(table).writeEnd(Ligacao, QDateTime::currentDateTime(), &error))
        throw VontelError(error);
    OpenRowsJournal journal(m_paths.openRowsFile());
    journal.remove({table, Ligacao, m_server});
    if (journal.entries().isEmpty() && !HasPendingRows())
        m_openRowsHeartbeat.stop();
}

// Their calls ended when that program stopped, which the list's time tells within a few seconds (it is touched
// while calls are up). Rows of another server stay listed for when it is back; a failed write is tried again at
// the next start, silently, as the start-up connect is.
void TCallHistory::CloseRowsOfEarlierRun()
{
    OpenRowsJournal journal(m_paths.openRowsFile());
    const QList<OpenRowsJournal::Entry> entries = journal.entries();
    if (entries.isEmpty() || !m_connection.isConnected())
        return;
    const QDateTime end = journal.lastWritten();
    for (const OpenRowsJournal::Entry& entry : entries) {
        if (entry.server != m_server)
            continue;
        QString ignored;
        if (writer(entry.table).writeEnd(entry.ligacao, end, &ignored))
            journal.remove(entry);
    }
}

QString TCallHistory::KeepRowForLater(int LineId, HistoryTable table, const QString& Number)
{
    const QDateTime now = QDateTime::currentDateTime();
    PendingRows::Entry entry;
    entry.id = now.toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + QStringLiteral("-%1").arg(LineId);
    entry.table = table;
    entry.server = m_server;
    entry.login = operatorLogin();
    entry.dataHora = now;
    entry.numero = Number;
    PendingRows(m_paths.pendingRowsFile()).add(entry);
    m_openRowsHeartbeat.start();
    return entry.id;
}

void TCallHistory::SetPendingRowEnd(const QString& id)
{
    PendingRows(m_paths.pendingRowsFile()).setEnd(id, QDateTime::currentDateTime());
}

bool TCallHistory::HasPendingRows() const
{
    return !PendingRows(m_paths.pendingRowsFile()).entries().isEmpty();
}

// Rows kept on the workstation become rows of the server, with their own date, number and end, and their
// recordings take their history names. Anything that fails waits for the next try.
bool TCallHistory::WritePendingEntries(const QSet<QString>& upIds, QList<qint64>* receivedEnds,
                                       QList<qint64>* placedEnds)
{
    PendingRows pending(m_paths.pendingRowsFile());
    const QList<PendingRows::Entry> entries = pending.entries();
    // A call of a program that was killed ended, at the latest, when that program last touched the file.
    const QDateTime killedAt = pending.lastWritten();
    const QDateTime now = QDateTime::currentDateTime();
    QString error;
    for (const PendingRows::Entry& entry : entries) {
        // Missed calls are TMissedCalls' to write.
        if (entry.server != m_server || entry.missed)
            continue;
        const QString provisional = m_paths.pendingRecordingBase(entry.id) + QStringLiteral(".wav");
        // The engine puts a recording in place just after its call ends; an empty reservation still waiting is
        // given a while before the row is written without it.
        const bool delivered = QFileInfo(provisional).size() > 44 || !QFileInfo::exists(provisional);
        if (upIds.contains(entry.id) || (entry.fim.isValid() && !delivered && entry.fim.secsTo(now) < 30))
            continue;
        THistoryQuery& list = writer(entry.table);
        const std::optional<qint64> key = list.appendCall(entry.login, entry.dataHora, entry.numero, &error);
        if (!key)
            return false;
        pending.remove(entry.id);
        if (!list.writeEnd(*key, entry.fim.isValid() ? entry.fim : killedAt, &error)) {
            (entry.table == HistoryTable::Received ? receivedEnds : placedEnds)->append(*key);
            OpenRowsJournal(m_paths.openRowsFile()).add({entry.table, *key, entry.server});
        }
        const QString named = (entry.table == HistoryTable::Received ? m_paths.receivedRecordingBase(*key)
                                                                     : m_paths.placedRecordingBase(*key)) +
                              QStringLiteral(".wav");
        if (QFileInfo::exists(provisional) && !QFileInfo::exists(named)) {
            QString why;
            if (!QFile::rename(provisional, named))
                emit statusLine(QStringLiteral("A gravação %1 não pôde receber o nome %2").arg(provisional, named));
            // Its checksum line names it: written again under the new name.
            else if (!RecordingChecksum::moved(provisional, named, &why))
                emit statusLine(
                    QStringLiteral("A soma de verificação da gravação %1 não pôde ser gravada (%2)").arg(named, why));
        }
    }
    return true;
}
