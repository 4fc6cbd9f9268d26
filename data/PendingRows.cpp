/*
 * Stores the waiting rows as one JSON array and holds only the path in memory: add, setEnd and
 * remove each load the list, alter it and write it back whole. The id ties these steps together
 * and must be unique, since setEnd and remove act on every entry that carries it. The file exists
 * only while entries wait; once the last is removed it is deleted, and lastWritten then gives an
 * invalid time.
 */
#include "data/PendingRows.h"

#include "core/LocalFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// Carries no time zone, so the text is read back as local time. The milliseconds survive the round
// trip.
const QString DateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// A missed call is told apart by its table, "perdida", and adds its two texts; the other entries keep the keys
// they always had, so that files of earlier builds load and mean what they meant.
QJsonObject toJson(const PendingRows::Entry& entry)
{
    // An end set on a missed call is not written, so it would be gone at the next load.
    if (entry.missed)
        return {{QStringLiteral("id"), entry.id},
                {QStringLiteral("table"), QStringLiteral("perdida")},
                {QStringLiteral("server"), entry.server},
                {QStringLiteral("login"), entry.login},
                {QStringLiteral("data_hora"), entry.dataHora.toString(DateTimeFormat)},
                {QStringLiteral("numero"), entry.numero},
                {QStringLiteral("endereco"), entry.endereco},
                {QStringLiteral("motivo"), entry.motivo}};
    // An end not set yet goes out as an empty text, which entries() reads back as an invalid time:
    // the call is still up.
    return {{QStringLiteral("id"), entry.id},
            {QStringLiteral("table"), entry.table == HistoryTable::Received ? QStringLiteral("recebida") : QStringLiteral("realizada")},
            {QStringLiteral("server"), entry.server},
            {QStringLiteral("login"), entry.login},
            {QStringLiteral("data_hora"), entry.dataHora.toString(DateTimeFormat)},
            {QStringLiteral("numero"), entry.numero},
            {QStringLiteral("fim"), entry.fim.isValid() ? entry.fim.toString(DateTimeFormat) : QString()}};
}

} // namespace

PendingRows::PendingRows(const QString& path) : m_path(path) {}

QList<PendingRows::Entry> PendingRows::entries() const
{
    QList<Entry> result;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // Text that does not parse as a JSON array gives an empty one, and the result is then an empty
    // list.
    for (const QJsonValue value : QJsonDocument::fromJson(file.read(4 * 1024 * 1024)).array()) {
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.id = object.value(QStringLiteral("id")).toString();
        const QString table = object.value(QStringLiteral("table")).toString();
        // "perdida" lands on Placed here, which does not matter: missed is set next, and table is
        // then unused.
        entry.table = table == QLatin1String("recebida") ? HistoryTable::Received : HistoryTable::Placed;
        entry.missed = table == QLatin1String("perdida");
        entry.server = object.value(QStringLiteral("server")).toString();
        entry.login = object.value(QStringLiteral("login")).toString();
        entry.dataHora = QDateTime::fromString(object.value(QStringLiteral("data_hora")).toString(), DateTimeFormat);
        entry.numero = object.value(QStringLiteral("numero")).toString();
        entry.fim = QDateTime::fromString(object.value(QStringLiteral("fim")).toString(), DateTimeFormat);
        entry.endereco = object.value(QStringLiteral("endereco")).toString();
        entry.motivo = object.value(QStringLiteral("motivo")).toString();
        // An entry without its key facts cannot become a row; it is dropped rather than block the others.
        if (!entry.id.isEmpty() && entry.dataHora.isValid())
            result.append(entry);
    }
    return result;
}

void PendingRows::add(const Entry& entry)
{
    QList<Entry> all = entries();
    all.append(entry);
    write(all);
}

void PendingRows::setEnd(const QString& id, const QDateTime& fim)
{
    QList<Entry> all = entries();
    // An id that is not listed changes no entry, yet the file is still rewritten and its time
    // moves.
    for (Entry& entry : all) {
        if (entry.id == id)
            entry.fim = fim;
    }
    write(all);
}

void PendingRows::remove(const QString& id)
{
    QList<Entry> all = entries();
    all.removeIf([&id](const Entry& entry) { return entry.id == id; });
    write(all);
}

void PendingRows::touch()
{
    LocalFiles::touchFile(m_path);
}

QDateTime PendingRows::lastWritten() const
{
    return QFileInfo(m_path).lastModified();
}

void PendingRows::write(const QList<Entry>& entries)
{
    if (entries.isEmpty()) {
        QFile::remove(m_path);
        return;
    }
    QJsonArray array;
    for (const Entry& entry : entries)
        array.append(toJson(entry));
    // The old file stays in place until commit, so a write that fails loses none of the rows
    // already waiting.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(array).toJson());
    file.commit();
}
