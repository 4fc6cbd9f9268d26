#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "core/LocalFiles.h"
#include "core/Logging.h"
#include "data/DataGrids.h"
#include "data/OpenRowsJournal.h"
#include "data/PendingRows.h"
#include "data/TContactsQuery.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "engine/IConfig.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

void TSipPhoneForm::CreateDataParts()
{
    UniConnection1 = std::make_unique<TDatabaseConnection>(DatabaseSettings::load(m_paths.databaseIniFile()));
    UniQuery1 = std::make_unique<TContactsQuery>(*UniConnection1);
    UniQuery2 = std::make_unique<THistoryQuery>(*UniConnection1, HistoryTable::Received);
    UniQuery3 = std::make_unique<THistoryQuery>(*UniConnection1, HistoryTable::Placed);
    attachListToGrid(ui->CRDBGrid1, UniQuery1.get(), 207, 140);
    attachListToGrid(ui->CRDBGrid2, UniQuery2.get(), 111, 237);
    attachListToGrid(ui->CRDBGrid3, UniQuery3.get(), 111, 237);
}

// Errors are ignored: a missing or unreadable file is an empty server name.
void TSipPhoneForm::LoadServerName()
{
    ui->Edit1->clear();
    ui->Edit1->setText(LocalFiles::readFirstLine(m_paths.serverNameFile()));
}

// Silent: a workstation without a database still phones. The fallback password is tried only here, and only
// when the first one did not connect.
void TSipPhoneForm::ConnectDatabase(const QString& ServerName)
{
    UniConnection1->clearServer();
    if (ServerName.isEmpty())
        return;
    const DatabaseSettings& settings = UniConnection1->settings();
    QString ignored;
    for (const QString& password : {settings.password, settings.fallbackPassword}) {
        if (UniConnection1->connectTo(ServerName, password, &ignored)) {
            UniQuery1->open(&ignored);
            return;
        }
    }
}

// Silent as well; the server-name file changes only after a successful connect. "Atualizar" reopens the list.
void TSipPhoneForm::Edit1Exit()
{
    const QString server = ui->Edit1->text();
    if (server.isEmpty())
        return;
    QString ignored;
    if (UniConnection1->connectTo(server, UniConnection1->settings().password, &ignored))
        LocalFiles::writeLine(m_paths.serverNameFile(), server);
}

void TSipPhoneForm::ReconnectDatabase(bool OpenContacts)
{
    QString ignored;
    if (!UniConnection1->connectTo(ui->Edit1->text(), UniConnection1->settings().password, &ignored) ||
        (OpenContacts && !UniQuery1->open(&ignored)))
        throw VontelError(QStringLiteral("Não Foi Possível Conectar ao Servidor de Contatos"));
}

void TSipPhoneForm::EnsureConnected()
{
    QString error;
    if (!UniConnection1->ensureConnected(&error))
        throw VontelError(error);
}

// The key comes from the insert itself: re-reading "the newest row of this login" could pick another
// workstation's call of the same instant.
qint64 TSipPhoneForm::AppendHistoryRow(THistoryQuery& list, const QString& Number)
{
    if (!KestPhone)
        throw VontelError(QStringLiteral("O motor SIP não está disponível"));
    EnsureConnected();
    QString error;
    const std::optional<qint64> key =
        list.appendCall(KestPhone->Config()->OperatorLogin(), QDateTime::currentDateTime(), Number, &error);
    if (!key)
        throw VontelError(error);
    // Until its end is written the row is listed on this workstation, for the next start after a killed program.
    OpenRowsJournal(m_paths.openRowsFile()).add({list.table(), *key, ui->Edit1->text()});
    m_openRowsHeartbeat.start();
    // The call's row exists from here on: a list that fails to reopen only leaves its grid empty, and the
    // caller still gets the key for the recording and for FIM.
    list.setLogin(KestPhone->Config()->OperatorLogin());
    if (list.open(&error))
        list.locate(*key);
    return *key;
}

void TSipPhoneForm::WriteHistoryEnd(THistoryQuery& list, qint64 Ligacao)
{
    EnsureConnected();
    QString error;
    if (!list.writeEnd(Ligacao, QDateTime::currentDateTime(), &error))
        throw VontelError(error);
    OpenRowsJournal journal(m_paths.openRowsFile());
    journal.remove({list.table(), Ligacao, ui->Edit1->text()});
    if (journal.entries().isEmpty() && PendingRows(m_paths.pendingRowsFile()).entries().isEmpty())
        m_openRowsHeartbeat.stop();
}

// Rows a killed program (or a power loss) left open: their calls ended when that program stopped, which the list's
// time tells within a few seconds (it is touched while calls are up). Rows of another server stay listed for when
// it is back; a failed write is tried again at the next start, silently, as the start-up connect is.
void TSipPhoneForm::CloseRowsOfEarlierRun()
{
    OpenRowsJournal journal(m_paths.openRowsFile());
    const QList<OpenRowsJournal::Entry> entries = journal.entries();
    if (entries.isEmpty() || !UniConnection1->isConnected())
        return;
    const QDateTime end = journal.lastWritten();
    for (const OpenRowsJournal::Entry& entry : entries) {
        if (entry.server != ui->Edit1->text())
            continue;
        THistoryQuery* list = entry.table == HistoryTable::Received ? UniQuery2.get() : UniQuery3.get();
        QString ignored;
        if (list && list->writeEnd(entry.ligacao, end, &ignored))
            journal.remove(entry);
    }
}

// The database could not take the call's row: the row waits in a file beside the recordings, with the call's own
// time and number, and the call is recorded under a provisional name until the row exists.
void TSipPhoneForm::KeepRowForLater(TLineInfo& line, HistoryTable table, const QString& Number)
{
    if (!KestPhone)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    PendingRows::Entry entry;
    entry.id = now.toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + QStringLiteral("-%1").arg(line.Id);
    entry.table = table;
    entry.server = ui->Edit1->text();
    entry.login = KestPhone->Config()->OperatorLogin();
    entry.dataHora = now;
    entry.numero = Number;
    PendingRows(m_paths.pendingRowsFile()).add(entry);
    line.PendingRowId = entry.id;
    KestPhone->StartRecording(m_paths.pendingRecordingBase(entry.id));
    m_pendingRowsRetry.start();
    m_openRowsHeartbeat.start();
}

// Silent, from a timer while something waits and once at start-up: rows kept on the workstation become rows of the
// server, with their own date, number and end, and their recordings take their history names; ends that could not
// be written are written. Anything that still fails waits for the next try.
void TSipPhoneForm::WritePendingRows()
{
    PendingRows pending(m_paths.pendingRowsFile());
    const QList<PendingRows::Entry> entries = pending.entries();
    const bool endsWaiting = !ReceivedRowsToClose.isEmpty() || !PlacedRowsToClose.isEmpty();
    if (entries.isEmpty() && !endsWaiting) {
        m_pendingRowsRetry.stop();
        return;
    }
    QString error;
    if (ui->Edit1->text().isEmpty() || !UniConnection1->ensureConnected(&error))
        return;
    if (endsWaiting) {
        try {
            CloseOpenHistoryRows();
        } catch (...) {
            // Tried again at the next retry.
            qCWarning(lcData) << "ends of history rows not written:" << currentExceptionText();
            return;
        }
    }
    // A call of a program that was killed ended, at the latest, when that program last touched the file.
    const QDateTime killedAt = pending.lastWritten();
    const QDateTime now = QDateTime::currentDateTime();
    for (const PendingRows::Entry& entry : entries) {
        if (entry.server != ui->Edit1->text())
            continue;
        bool up = false;
        for (const TLineInfo& line : LinesTbl)
            up = up || line.PendingRowId == entry.id;
        const QString provisional = m_paths.pendingRecordingBase(entry.id) + QStringLiteral(".wav");
        // The engine puts a recording in place just after its call ends; an empty reservation still waiting is
        // given a while before the row is written without it.
        const bool delivered = QFileInfo(provisional).size() > 44 || !QFileInfo::exists(provisional);
        if (up || (entry.fim.isValid() && !delivered && entry.fim.secsTo(now) < 30))
            continue;
        THistoryQuery* list = entry.table == HistoryTable::Received ? UniQuery2.get() : UniQuery3.get();
        if (!list)
            return;
        const std::optional<qint64> key = list->appendCall(entry.login, entry.dataHora, entry.numero, &error);
        if (!key)
            return;
        pending.remove(entry.id);
        if (!list->writeEnd(*key, entry.fim.isValid() ? entry.fim : killedAt, &error)) {
            (entry.table == HistoryTable::Received ? ReceivedRowsToClose : PlacedRowsToClose).append(*key);
            OpenRowsJournal(m_paths.openRowsFile()).add({entry.table, *key, entry.server});
        }
        const QString named = (entry.table == HistoryTable::Received ? m_paths.receivedRecordingBase(*key)
                                                                     : m_paths.placedRecordingBase(*key)) +
                              QStringLiteral(".wav");
        if (QFileInfo::exists(provisional) && !QFileInfo::exists(named) && !QFile::rename(provisional, named))
            AppendStatusLine(QStringLiteral("A gravação %1 não pôde receber o nome %2").arg(provisional, named));
    }
}
