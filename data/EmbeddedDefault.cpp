#include "data/EmbeddedDefault.h"

#include "core/LocalFiles.h"
#include "core/VontelPaths.h"
#include "data/DatabaseSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUuid>

#include <functional>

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

QStringList schemaStatements()
{
    QFile schema(QStringLiteral(":/vontel/schema/sqlite.sql"));
    return schema.open(QIODevice::ReadOnly) ? statements(schema.readAll()) : QStringList();
}

// Runs work on the database file in one transaction, on a connection of its own.
bool inTransaction(const QString& file, const std::function<bool(QSqlDatabase&)>& work)
{
    const QString name = QStringLiteral("vontel-embedded-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open() && db.transaction()) {
            ok = work(db);
            ok = ok ? db.commit() : (db.rollback(), false);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool runSchema(const QString& file)
{
    const QStringList script = schemaStatements();
    return !script.isEmpty() && inTransaction(file, [&script](QSqlDatabase& db) {
        QSqlQuery query(db);
        for (const QString& statement : script) {
            if (!query.exec(statement))
                return false;
        }
        return true;
    });
}

// The table a CREATE TABLE or CREATE INDEX statement of the schema makes or serves, in capitals; empty for
// anything else.
QString tableOf(const QString& statement)
{
    static const QRegularExpression create(
        QStringLiteral("^CREATE\\s+(?:TABLE\\s+(\\w+)|(?:UNIQUE\\s+)?INDEX\\s+\\w+\\s+ON\\s+(\\w+))"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = create.match(statement);
    if (!match.hasMatch())
        return {};
    return (match.hasCaptured(1) ? match.captured(1) : match.captured(2)).toUpper();
}

// A database made by an earlier build lacks the tables the schema gained since (the missed calls): each is made
// as the script makes it, with its indexes. The tables it has, and their rows, are left as they are.
bool addMissingTables(const QString& file)
{
    const QStringList script = schemaStatements();
    return !script.isEmpty() && inTransaction(file, [&script](QSqlDatabase& db) {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
            return false;
        QSet<QString> present;
        while (query.next())
            present.insert(query.value(0).toString().toUpper());
        query.finish();
        // Someone else's database under our name is none of ours to change.
        if (!present.contains(QStringLiteral("CONTATOS")))
            return true;
        for (const QString& statement : script) {
            const QString table = tableOf(statement);
            if (table.isEmpty() || present.contains(table))
                continue;
            if (!query.exec(statement))
                return false;
        }
        return true;
    });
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

    // Whoever the server-name file names, an embedded database that is there is kept up to the program's schema.
    const QString db = databaseFile(paths);
    if (QFileInfo(db).isFile())
        addMissingTables(db);

    if (QFileInfo::exists(paths.serverNameFile()))
        return;
    // An administrator's database.ini this operator may not read names a server we know nothing of.
    const QString ini = paths.databaseIniFile();
    if (QFileInfo::exists(ini) && !QFileInfo(ini).isReadable())
        return;
    if (DatabaseSettings::load(ini).driver != DatabaseDriver::Sqlite)
        return;
    if (createDatabase(db))
        LocalFiles::writeLine(paths.serverNameFile(), db);
}

} // namespace EmbeddedDefault
