#include "core/RecordingChecksum.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/evp.h>

#include <memory>

namespace {

// Hashed on the engine's thread when a call ends: libcrypto, with the processor's SHA instructions, took 0.11-0.14 s
// for an hour of 8 kHz audio (57.6 MB) on a busy two-core machine, where QCryptographicHash took 0.63-0.75 s.
QByteArray hashOf(const QString& path, QString* error)
{
    QFile file(path);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!file.open(QIODevice::ReadOnly) || !context || !EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr)) {
        if (error)
            *error = file.isOpen() ? QStringLiteral("SHA-256 indisponível") : file.errorString();
        return QByteArray();
    }
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0) {
            if (error)
                *error = file.errorString();
            return QByteArray();
        }
        if (read == 0)
            break;
        EVP_DigestUpdate(context.get(), chunk.constData(), size_t(read));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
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
