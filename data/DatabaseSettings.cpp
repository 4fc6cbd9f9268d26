/*
 * Turns the bytes of an INI file into database settings. The text is decoded first, then read line
 * by line, with a flag telling whether the current section is the wanted one. Keys that are absent
 * keep the defaults of the struct, and a repeated key normally takes its last value.
 */
#include "data/DatabaseSettings.h"

#include "core/AnsiText.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// Editors on the workstations save UTF-8, with or without a byte-order mark, or Windows-1252.
QString decodeIni(const QByteArray& bytes)
{
    // A marked file is read as UTF-8 without the fallback below, whatever its remaining bytes are.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // input. A lone byte E9 before a plain letter is invalid UTF-8, so such a file takes the
    // fallback.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? AnsiText::decode(bytes) : text;
}

} // namespace

DatabaseSettings DatabaseSettings::load(const QString& iniPath)
{
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

DatabaseSettings DatabaseSettings::parse(const QByteArray& iniText)
{
    DatabaseSettings settings;
    bool inDatabase = false;
    for (const QString& raw : decodeIni(iniText).split(QLatin1Char('\n'))) {
        // Trimming also drops the carriage return that splitting at the line feed leaves behind.
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Any other section header switches the flag off again, and "[ database ]" still
            // matches.
            inDatabase =
                line.mid(1, line.size() - 2).trimmed().compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0;
            continue;
        }
        // Only the first equals sign separates: "DatabasePassword = a=b;c" yields the value
        // "a=b;c".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inDatabase || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        auto is = [&key](const char* name) { return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
        if (is("Driver")) {
            // An unrecognised or empty value becomes Unknown rather than falling back to the
            // SQLite default.
            settings.driverName = value;
            const QString lower = value.toLower();
            if (lower == QLatin1String("sqlserver"))
                settings.driver = DatabaseDriver::SqlServer;
            else if (lower == QLatin1String("postgresql"))
                settings.driver = DatabaseDriver::PostgreSql;
            else if (lower == QLatin1String("sqlite"))
                settings.driver = DatabaseDriver::Sqlite;
            else
                settings.driver = DatabaseDriver::Unknown;
        } else if (is("DatabaseUserName")) {
            settings.userName = value;
        } else if (is("DatabasePassword")) {
            settings.password = value;
        } else if (is("FallbackDatabasePassword")) {
            settings.fallbackPassword = value;
        } else if (is("OdbcDriver")) {
            // An empty value keeps the default driver name, whereas an empty user name or password
            // is stored as empty.
            if (!value.isEmpty())
                settings.odbcDriver = value;
        }
    }
    return settings;
}
