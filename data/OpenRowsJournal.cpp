/*
 * Each change reads the whole journal, alters the list and writes it back, so nothing but the path
 * is held in memory between calls. Adding a row already listed, or removing one that is not,
 * writes nothing and leaves the file's time alone; touch is there to move that time without
 * changing the rows.
 */
#include "data/OpenRowsJournal.h"

#include "core/LocalFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QByteArray ReceivedWord = "recebida";
const QByteArray PlacedWord = "realizada";

} // namespace

OpenRowsJournal::OpenRowsJournal(const QString& path) : m_path(path) {}

QList<OpenRowsJournal::Entry> OpenRowsJournal::entries() const
{
    QList<Entry> result;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // Lines of "recebida|realizada <tab> key <tab> server"; anything else (a torn write) is skipped.
    for (const QByteArray& line : file.read(64 * 1024).split('\n')) {
        const QList<QByteArray> words = line.split('\t');
        if (words.size() != 3)
            continue;
        bool ok = false;
        const qint64 key = words.at(1).toLongLong(&ok);
        // A key is above zero: "recebida", 12 and a server make a Received entry, while a key of 0
        // or 12x drops the line.
        if (!ok || key <= 0 || (words.at(0) != ReceivedWord && words.at(0) != PlacedWord))
            continue;
        const Entry entry{words.at(0) == ReceivedWord ? HistoryTable::Received : HistoryTable::Placed, key,
                          QString::fromUtf8(words.at(2))};
        if (!result.contains(entry))
            result.append(entry);
    }
    return result;
}

void OpenRowsJournal::add(const Entry& entry)
{
    QList<Entry> all = entries();
    if (all.contains(entry))
        return;
    all.append(entry);
    write(all);
}

void OpenRowsJournal::remove(const Entry& entry)
{
    QList<Entry> all = entries();
    if (all.removeAll(entry) == 0)
        return;
    write(all);
}

void OpenRowsJournal::touch()
{
    LocalFiles::touchFile(m_path);
}

QDateTime OpenRowsJournal::lastWritten() const
{
    return QFileInfo(m_path).lastModified();
}

void OpenRowsJournal::write(const QList<Entry>& entries)
{
    // QSaveFile fills a temporary file and puts it in place at commit, so a crash in between
    // leaves the old journal whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const Entry& entry : entries)
        file.write((entry.table == HistoryTable::Received ? ReceivedWord : PlacedWord) + '\t' +
                   QByteArray::number(entry.ligacao) + '\t' + entry.server.toUtf8() + '\n');
    file.commit();
}
