#include "data/EmbeddedDefault.h"

#include "core/LocalFiles.h"
#include "core/VontelPaths.h"
#include "data/DatabaseSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUuid>

namespace EmbeddedDefault {

namespace {

// The statements of a SQL script: comments dropped, split at each ';' (the schema holds no quoted ';').
QStringList statements(const QByteArray& script)
{
    QString text = QString::fromUtf8(script);
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    QStringList result;
    for (const QString& part : text.split(QLatin1Char(';'))) {
        const QString statement = part.trimmed();
        if (!statement.isEmpty())
            result.append(statement);
    }
    return result;
}

bool runSchema(const QString& file)
{
    QFile schema(QStringLiteral(":/vontel/schema/sqlite.sql"));
    if (!schema.open(QIODevice::ReadOnly))
        return false;
    const QStringList script = statements(schema.readAll());
    const QString name = QStringLiteral("vontel-embedded-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open() && db.transaction()) {
            QSqlQuery query(db);
            ok = true;
            for (const QString& statement : script) {
                if (!query.exec(statement)) {
                    ok = false;
                    break;
                }
            }
            ok = ok ? db.commit() : (db.rollback(), false);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok && !script.isEmpty();
}

// Made under a temporary name and renamed, so a start killed half-way never leaves a database without tables.
bool createDatabase(const QString& file)
{
    if (QFileInfo::exists(file))
        return true;
    QString temporary;
    {
        QTemporaryFile reserve(QFileInfo(file).absolutePath() + QStringLiteral("/.contatos.XXXXXX"));
        reserve.setAutoRemove(false);
        if (!reserve.open())
            return false;
        temporary = reserve.fileName();
    }
    const bool made = runSchema(temporary) && QFile::rename(temporary, file);
    QFile::remove(temporary);
    return made;
}

void copyRing(const QString& file)
{
    if (QFileInfo::exists(file))
        return;
    // A resource copies read-only; the operator may replace the ring with one of his own.
    if (QFile::copy(QStringLiteral(":/vontel/ring.wav"), file))
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

} // namespace

QString databaseFile(const VontelPaths& paths) { return paths.vontelFolder() + QStringLiteral("/contatos.db"); }

void prepare(const VontelPaths& paths)
{
    LocalFiles::createFolder(paths.vontelFolder());
    LocalFiles::createFolder(paths.entranteFolder());
    copyRing(paths.ringFile());

    if (QFileInfo::exists(paths.serverNameFile()))
        return;
    // An administrator's database.ini this operator may not read names a server we know nothing of.
    const QString ini = paths.databaseIniFile();
    if (QFileInfo::exists(ini) && !QFileInfo(ini).isReadable())
        return;
    if (DatabaseSettings::load(ini).driver != DatabaseDriver::Sqlite)
        return;
    const QString db = databaseFile(paths);
    if (createDatabase(db))
        LocalFiles::writeLine(paths.serverNameFile(), db);
}

} // namespace EmbeddedDefault
