/*
 * Turns an unanswered call into a database row, or into an entry of the pending-rows file when the
 * database fails. Record and WritePendingEntries both go through write, which asks whether the
 * table exists before it inserts; its outcome decides whether the row is announced, the status log
 * is told or the entry is kept. A new entry takes its server and login from the history, while a
 * waiting one keeps those it was stored with.
 */
#include "data/TMissedCalls.h"

#include "core/Logging.h"
#include "core/VontelError.h"
#include "data/TCallHistory.h"
#include "data/TDatabaseConnection.h"

#include <QUuid>

TMissedCalls::TMissedCalls(TDatabaseConnection& connection, TCallHistory& history, const VontelPaths& paths,
                           QObject* parent)
    : QObject(parent), m_connection(connection), m_history(history), m_paths(paths), m_writer(connection)
{
    // A table missing on one server may exist on the next, so the answer is dropped with the
    // connection and asked again at the next write.
    connect(&m_connection, &TDatabaseConnection::disconnected, this, [this] { m_tableExists.reset(); });
}

QString TMissedCalls::noTableText()
{
    return QStringLiteral("Chamadas perdidas não estão sendo gravadas: a tabela %1 não existe no servidor")
        .arg(SqlDialect::missedTableName());
}

// The engine's event handler calls this in the middle of other calls: whatever goes wrong is logged and the phone
// goes on.
void TMissedCalls::Record(const QString& Number, const QString& Address, MissedCallReason reason)
{
    try {
        if (m_history.serverName().isEmpty())
            return;
        PendingRows::Entry entry;
        // The pending-rows file also holds the history's entries; WritePendingEntries skips those
        // without this mark.
        entry.missed = true;
        entry.server = m_history.serverName();
        entry.login = m_history.operatorLogin();
        // Fixed before the write is tried, so a row inserted later by the retry still carries this
        // time.
        entry.dataHora = QDateTime::currentDateTime();
        entry.numero = Number;
        entry.endereco = Address;
        entry.motivo = missedCallReasonText(reason);
        QString error;
        qint64 key = 0;
        switch (write(entry, &key, &error)) {
        case Outcome::Written:
            emit rowAppended(key, entry.login);
            break;
        case Outcome::NoTable:
            tellNoTable();
            break;
        case Outcome::Failed:
            qCInfo(lcData) << "missed call kept for later:" << error;
            keepForLater(entry);
            break;
        }
    } catch (...) {
        qCWarning(lcData) << "missed call not recorded:" << currentExceptionText();
    }
}

// The entry leaves the file as soon as its row exists, before anyone hears of the row: a program killed in between
// writes it once.
bool TMissedCalls::WritePendingEntries()
{
    try {
        const QString server = m_history.serverName();
        if (server.isEmpty())
            return false;
        PendingRows pending(m_paths.pendingRowsFile());
        for (const PendingRows::Entry& entry : pending.entries()) {
            // Entries of another server stay in the file and do not make the result false: with
            // one for A and one for B while A is named, A's is written and true is returned.
            if (!entry.missed || entry.server != server)
                continue;
            QString error;
            qint64 key = 0;
            switch (write(entry, &key, &error)) {
            case Outcome::Written:
                pending.remove(entry.id);
                emit rowAppended(key, entry.login);
                break;
            case Outcome::NoTable:
                // It never will be written there; waiting would keep the retry running for ever.
                qCWarning(lcData) << "missed call of" << entry.dataHora << "from" << entry.numero
                                  << "dropped: the server has no table for it";
                pending.remove(entry.id);
                tellNoTable();
                break;
            case Outcome::Failed:
                qCInfo(lcData) << "missed calls still waiting:" << error;
                // Stops at the first failure. With three waiting and the second failing, the first
                // is already removed and the other two stay for the next try.
                return false;
            }
        }
        return true;
    } catch (...) {
        qCWarning(lcData) << "missed calls waiting on this workstation:" << currentExceptionText();
        return false;
    }
}

bool TMissedCalls::ServerHasTable()
{
    QString error;
    const std::optional<bool> exists = tableExists(&error);
    // No answer is an error and is thrown; a clear "no table" is a normal result and returns
    // false.
    if (!exists)
        throw VontelError(error);
    if (!*exists)
        tellNoTable();
    return *exists;
}

TMissedCalls::Outcome TMissedCalls::write(const PendingRows::Entry& entry, qint64* key, QString* error)
{
    const std::optional<bool> exists = tableExists(error);
    if (!exists)
        return Outcome::Failed;
    if (!*exists)
        return Outcome::NoTable;
    const std::optional<qint64> inserted =
        m_writer.appendCall(entry.login, entry.dataHora, entry.numero, entry.endereco, entry.motivo, error);
    if (!inserted)
        return Outcome::Failed;
    *key = *inserted;
    return Outcome::Written;
}

// A failed question is asked again next time: only an answer is kept.
std::optional<bool> TMissedCalls::tableExists(QString* error)
{
    if (!m_tableExists)
        m_tableExists = m_writer.tableExists(error);
    return m_tableExists;
}

void TMissedCalls::tellNoTable()
{
    if (m_toldNoTable)
        return;
    m_toldNoTable = true;
    emit statusLine(noTableText());
}

void TMissedCalls::keepForLater(const PendingRows::Entry& entry)
{
    PendingRows::Entry kept = entry;
    // WritePendingEntries removes an entry by its id, so each kept call gets a fresh one, even two
    // from the same number.
    kept.id = QStringLiteral("perdida-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    PendingRows(m_paths.pendingRowsFile()).add(kept);
    // Emitted after the entry is added, so that a retry started by it finds the entry.
    emit keptForLater();
}
