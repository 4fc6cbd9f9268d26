/*
 * Handles small one-line text files and folder steps, each call working on the path it is given
 * and keeping nothing between calls.
 */
#include "core/LocalFiles.h"

#include "core/AnsiText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace LocalFiles {

QString readFirstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Reads the whole file, though only the bytes before the first break are decoded: "12\r\n34"
    // stops at 2 and gives "12", and a file that starts with a break gives an empty string.
    const QByteArray bytes = file.readAll();
    qsizetype end = 0;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
        ++end;
    return AnsiText::decode(bytes.left(end));
}

bool writeLine(const QString& path, const QString& line)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = AnsiText::encode(line) + "\r\n";
    return file.write(bytes) == bytes.size();
}

// With its parents: on an installed program's first start not even the top folder exists.
bool createFolder(const QString& path)
{
    if (QFileInfo::exists(path))
        return false;
    return QDir().mkpath(path);
}

bool removeFile(const QString& path)
{
    return QFile::remove(path);
}

void touchFile(const QString& path)
{
    QFile file(path);
    // The existence test comes first because opening for append would create a missing file;
    // append mode also leaves the content untruncated.
    if (file.exists() && file.open(QIODevice::Append))
        file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
}

} // namespace LocalFiles
