/*
 * Locates the machine-wide settings file and judges separately whether its ownership and
 * permissions let someone other than root change it. find() only looks for the file and distrust()
 * only examines the path it is given. In both, an empty text is the plain outcome: nothing found,
 * or no objection.
 */
#include "engine/linphone/MachineConfigFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace {

QString distrustOne(const QString& path, bool folder)
{
    struct stat st = {};
    // stat follows symbolic links, so the owner and mode judged are those of the link's target. A
    // path that cannot be examined counts as an objection.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("não foi possível examinar %1").arg(path);
    const QString what = folder ? QStringLiteral("a pasta %1").arg(path) : path;
    if (st.st_uid != 0)
        return QStringLiteral("%1 não pertence ao root").arg(what);
    // Anyone who can change it could point every operator's phone at a registrar of their own.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("%1 pode ser alterad%2 por outros usuários").arg(what, QLatin1String(folder ? "a" : "o"));
    return {};
}

} // namespace

namespace MachineConfigFile {

QString find()
{
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(dir))
            continue;
        const QString path = QDir(dir).filePath(QStringLiteral("vontel/vontel.ini"));
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

QString distrust(const QString& fileName)
{
    const QString file = distrustOne(fileName, false);
    // The folder matters because whoever can write to it could replace the file; it is examined
    // only once the file itself passes.
    return file.isEmpty() ? distrustOne(QFileInfo(fileName).absolutePath(), true) : file;
}

} // namespace MachineConfigFile
