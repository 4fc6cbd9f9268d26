/*
 * Writes the phone's port, user and the given lines to a new vontel.ini in its folder, and applies
 * it only if loading gives no notices.
 */
#include "AdminKeys.h"

#include "EnginePhone.h"

#include "engine/IConfig.h"

#include <QFile>

bool loadAdminKeys(EnginePhone& phone, const QString& lines)
{
    const QString ini = phone.dir.filePath(QStringLiteral("vontel.ini"));
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(
        QStringLiteral("[VONTEL]\nListenPort=%1\nRegUser=%2\n%3").arg(phone.port).arg(phone.user, lines).toUtf8());
    // Closing flushes the text before Load() opens the file.
    file.close();
    if (phone->Config()->Load(ini) <= 0 || !phone->Config()->LoadNotices().isEmpty())
        return false;
    phone->ApplyConfig();
    return true;
}
