#include "core/RecordingChecksum.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

QByteArray hashOf(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QByteArray();
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        if (error)
            *error = file.errorString();
        return QByteArray();
    }
    return hash.result().toHex();
}

// As sha256sum writes it: a name holding a backslash or a line break is escaped, and its line starts with a backslash.
QByteArray lineFor(const QByteArray& hash, const QString& wavPath)
{
    QByteArray name = QFileInfo(wavPath).fileName().toUtf8();
    if (!name.contains('\\') && !name.contains('\n'))
        return hash + "  " + name + '\n';
    name.replace("\\", "\\\\").replace("\n", "\\n");
    return '\\' + hash + "  " + name + '\n';
}

} // namespace

namespace RecordingChecksum {

QString fileFor(const QString& wavPath)
{
    return wavPath + QStringLiteral(".sha256");
}

bool write(const QString& wavPath, QString* error)
{
    const QByteArray hash = hashOf(wavPath, error);
    if (hash.isEmpty())
        return false;
    // Written whole or not at all: a half-written line would read as damage of a whole recording.
    QSaveFile file(fileFor(wavPath));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(lineFor(hash, wavPath));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QFile::setPermissions(fileFor(wavPath), QFileInfo(wavPath).permissions());
    return true;
}

bool moved(const QString& from, const QString& to, QString* error)
{
    // A recording without one is not final yet: its checksum comes when it is.
    if (!QFile::remove(fileFor(from)))
        return true;
    return write(to, error);
}

bool matches(const QString& wavPath)
{
    QFile file(fileFor(wavPath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    const QByteArray hash = hashOf(wavPath, nullptr);
    return !hash.isEmpty() && line == lineFor(hash, wavPath);
}

} // namespace RecordingChecksum
