/*
 * Gives each database backend its own set of statements and its own way to bind a date-time, so
 * that callers can work the same way on all of them. The sets are built together on first use and
 * shared from then on; of() picks one by driver. History statements hold %1 for the table and must
 * pass through historyStatement before they are run, while contact and missed-call statements are
 * complete as they stand. Date-times go out through dateTimeValue, which depends on the backend,
 * and come back through readDateTime, which goes by the value it is given.
 */
#include "data/SqlDialect.h"

// The statements of every backend, side by side. SQL Server keeps the statements of the original deployment
// (database prefix, NOLOCK reads, TOP); PostgreSQL and SQLite say the same with their own words.
namespace {

// The constructor fills the sets in order: a backend that shares another's text copies it, so the
// source must be assigned first. A copy moved above its source would take the text before it is
// set.
struct Dialects
{
    SqlDialect sqlServer;
    SqlDialect postgreSql;
    SqlDialect sqlite;
    // The constructor sets nothing here, so it keeps the values of a default SqlDialect.
    SqlDialect unknown;

    Dialects()
    {
        // NOLOCK reads without waiting for writers' locks, at the price that a row not yet
        // committed may show up.
        sqlServer.contactsSelect = QStringLiteral("SELECT * FROM CONTATOS WITH(NOLOCK)\n"
                                                  "ORDER BY DESCRICAO");
        postgreSql.contactsSelect = QStringLiteral("SELECT * FROM CONTATOS\n"
                                                   "ORDER BY DESCRICAO");
        sqlite.contactsSelect = postgreSql.contactsSelect;

        // PostgreSQL's LIKE is case-sensitive and treats '\' as an escape; ILIKE ... ESCAPE '' matches the way
        // SQL Server's case-insensitive collation and SQLite's LIKE compare.
        sqlServer.contactsSelectFiltered = QStringLiteral("SELECT * FROM CONTATOS WITH(NOLOCK)\n"
                                                          "WHERE DESCRICAO LIKE :FILTRO\n"
                                                          "ORDER BY DESCRICAO");
        postgreSql.contactsSelectFiltered = QStringLiteral("SELECT * FROM CONTATOS\n"
                                                           "WHERE DESCRICAO ILIKE :FILTRO ESCAPE ''\n"
                                                           "ORDER BY DESCRICAO");
        // Not shared with PostgreSQL: SQLite has no ILIKE, and its LIKE has no escape character
        // unless one is named.
        sqlite.contactsSelectFiltered = QStringLiteral("SELECT * FROM CONTATOS\n"
                                                       "WHERE DESCRICAO LIKE :FILTRO\n"
                                                       "ORDER BY DESCRICAO");

        // CONTATOS..CONTATOS is database and table, with the schema between the dots left to the
        // default. OUTPUT hands the new key back as a result row of the insert itself, so no
        // second query has to look for it.
        sqlServer.contactsInsert = QStringLiteral("INSERT INTO CONTATOS..CONTATOS\n"
                                                  "  (DESCRICAO, NUMERO)\n"
                                                  "OUTPUT INSERTED.CONTATO\n"
                                                  "VALUES\n"
                                                  "  (:DESCRICAO, :NUMERO)");
        // RETURNING does the work of OUTPUT but stands at the end of the statement. The result has
        // the same shape, one row with the key.
        postgreSql.contactsInsert = QStringLiteral("INSERT INTO CONTATOS\n"
                                                   "  (DESCRICAO, NUMERO)\n"
                                                   "VALUES\n"
                                                   "  (:DESCRICAO, :NUMERO)\n"
                                                   "RETURNING CONTATO");
        sqlite.contactsInsert = postgreSql.contactsInsert;

        // The key has a placeholder of its own, :Old_CONTATO, and is not among the columns set, so
        // an edit cannot move a contact to another key.
        sqlServer.contactsUpdate = QStringLiteral("UPDATE CONTATOS..CONTATOS\n"
                                                  "SET\n"
                                                  "  DESCRICAO = :DESCRICAO, NUMERO = :NUMERO\n"
                                                  "WHERE\n"
                                                  "  CONTATO = :Old_CONTATO");
        postgreSql.contactsUpdate = QStringLiteral("UPDATE CONTATOS\n"
                                                   "SET\n"
                                                   "  DESCRICAO = :DESCRICAO, NUMERO = :NUMERO\n"
                                                   "WHERE\n"
                                                   "  CONTATO = :Old_CONTATO");
        sqlite.contactsUpdate = postgreSql.contactsUpdate;

        sqlServer.contactsDelete = QStringLiteral("DELETE FROM CONTATOS..CONTATOS\n"
                                                  "WHERE\n"
                                                  "  CONTATO = :Old_CONTATO");
        postgreSql.contactsDelete = QStringLiteral("DELETE FROM CONTATOS\n"
                                                   "WHERE\n"
                                                   "  CONTATO = :Old_CONTATO");
        sqlite.contactsDelete = postgreSql.contactsDelete;

        // LIGACAO breaks ties between calls of the same instant, newest key first; the index on
        // (LOGIN, DATA_HORA DESC, LIGACAO DESC) serves the whole order.
        sqlServer.historySelect = QStringLiteral("SELECT TOP 200 * \n"
                                                 "  FROM %1 WITH(NOLOCK)\n"
                                                 " WHERE LOGIN = :LOGIN\n"
                                                 " ORDER BY DATA_HORA DESC, LIGACAO DESC");
        // LIMIT comes after the sort and TOP before the columns, but both cut the sorted rows: the
        // 200 newest are kept.
        postgreSql.historySelect = QStringLiteral("SELECT * \n"
                                                  "  FROM %1\n"
                                                  " WHERE LOGIN = :LOGIN\n"
                                                  " ORDER BY DATA_HORA DESC, LIGACAO DESC\n"
                                                  " LIMIT 200");
        sqlite.historySelect = postgreSql.historySelect;

        // Rows without a login may hold an empty text or NULL, and LOGIN = :LOGIN is never true
        // for NULL, so they need this statement. It has no :LOGIN placeholder to bind.
        sqlServer.historySelectEmptyLogin = QStringLiteral("SELECT TOP 200 * \n"
                                                           "  FROM %1 WITH(NOLOCK)\n"
                                                           " WHERE LOGIN = '' OR LOGIN IS NULL\n"
                                                           " ORDER BY DATA_HORA DESC, LIGACAO DESC");
        postgreSql.historySelectEmptyLogin = QStringLiteral("SELECT * \n"
                                                            "  FROM %1\n"
                                                            " WHERE LOGIN = '' OR LOGIN IS NULL\n"
                                                            " ORDER BY DATA_HORA DESC, LIGACAO DESC\n"
                                                            " LIMIT 200");
        sqlite.historySelectEmptyLogin = postgreSql.historySelectEmptyLogin;

        // FIM is part of the insert, so a call that has already ended goes in whole. For one still
        // up, dateTimeValue turns the invalid end into a null.
        sqlServer.historyInsert = QStringLiteral("INSERT INTO %1\n"
                                                 "  (DATA_HORA, LOGIN, NUMERO, FIM)\n"
                                                 "OUTPUT INSERTED.LIGACAO\n"
                                                 "VALUES\n"
                                                 "  (:DATA_HORA, :LOGIN, :NUMERO, :FIM)");
        postgreSql.historyInsert = QStringLiteral("INSERT INTO %1\n"
                                                  "  (DATA_HORA, LOGIN, NUMERO, FIM)\n"
                                                  "VALUES\n"
                                                  "  (:DATA_HORA, :LOGIN, :NUMERO, :FIM)\n"
                                                  "RETURNING LIGACAO");
        sqlite.historyInsert = postgreSql.historyInsert;

        // Plain SQL that the three backends read alike, hence one text. LIGACAO alone picks the
        // row, so %1 must be the table whose insert returned that key.
        sqlServer.historyWriteEnd = QStringLiteral("UPDATE %1\n"
                                                   "SET\n"
                                                   "  FIM = :FIM\n"
                                                   "WHERE\n"
                                                   "  LIGACAO = :LIGACAO");
        postgreSql.historyWriteEnd = sqlServer.historyWriteEnd;
        sqlite.historyWriteEnd = sqlServer.historyWriteEnd;

        sqlServer.historyDelete = QStringLiteral("DELETE FROM %1\n"
                                                 "WHERE\n"
                                                 "  LIGACAO = :Old_LIGACAO");
        postgreSql.historyDelete = sqlServer.historyDelete;
        sqlite.historyDelete = sqlServer.historyDelete;

        // The columns are named, so their order in the result is fixed: LIGACAO is 0 and MOTIVO is
        // 5. The table is written out, as there is just one for missed calls.
        sqlServer.missedSelect = QStringLiteral("SELECT TOP 200 LIGACAO, DATA_HORA, LOGIN, NUMERO, ENDERECO, MOTIVO\n"
                                                "  FROM LIGACOES_PERDIDAS WITH(NOLOCK)\n"
                                                " WHERE LOGIN = :LOGIN\n"
                                                " ORDER BY DATA_HORA DESC, LIGACAO DESC");
        postgreSql.missedSelect = QStringLiteral("SELECT LIGACAO, DATA_HORA, LOGIN, NUMERO, ENDERECO, MOTIVO\n"
                                                 "  FROM LIGACOES_PERDIDAS\n"
                                                 " WHERE LOGIN = :LOGIN\n"
                                                 " ORDER BY DATA_HORA DESC, LIGACAO DESC\n"
                                                 " LIMIT 200");
        sqlite.missedSelect = postgreSql.missedSelect;

        sqlServer.missedSelectEmptyLogin =
            QStringLiteral("SELECT TOP 200 LIGACAO, DATA_HORA, LOGIN, NUMERO, ENDERECO, MOTIVO\n"
                           "  FROM LIGACOES_PERDIDAS WITH(NOLOCK)\n"
                           " WHERE LOGIN = '' OR LOGIN IS NULL\n"
                           " ORDER BY DATA_HORA DESC, LIGACAO DESC");
        postgreSql.missedSelectEmptyLogin =
            QStringLiteral("SELECT LIGACAO, DATA_HORA, LOGIN, NUMERO, ENDERECO, MOTIVO\n"
                           "  FROM LIGACOES_PERDIDAS\n"
                           " WHERE LOGIN = '' OR LOGIN IS NULL\n"
                           " ORDER BY DATA_HORA DESC, LIGACAO DESC\n"
                           " LIMIT 200");
        sqlite.missedSelectEmptyLogin = postgreSql.missedSelectEmptyLogin;

        // Has no FIM, unlike the history insert: a missed call is complete when its row is made.
        sqlServer.missedInsert = QStringLiteral("INSERT INTO LIGACOES_PERDIDAS\n"
                                                "  (DATA_HORA, LOGIN, NUMERO, ENDERECO, MOTIVO)\n"
                                                "OUTPUT INSERTED.LIGACAO\n"
                                                "VALUES\n"
                                                "  (:DATA_HORA, :LOGIN, :NUMERO, :ENDERECO, :MOTIVO)");
        postgreSql.missedInsert = QStringLiteral("INSERT INTO LIGACOES_PERDIDAS\n"
                                                 "  (DATA_HORA, LOGIN, NUMERO, ENDERECO, MOTIVO)\n"
                                                 "VALUES\n"
                                                 "  (:DATA_HORA, :LOGIN, :NUMERO, :ENDERECO, :MOTIVO)\n"
                                                 "RETURNING LIGACAO");
        sqlite.missedInsert = postgreSql.missedInsert;

        sqlServer.missedDelete = QStringLiteral("DELETE FROM LIGACOES_PERDIDAS\n"
                                                "WHERE\n"
                                                "  LIGACAO = :Old_LIGACAO");
        postgreSql.missedDelete = sqlServer.missedDelete;
        sqlite.missedDelete = sqlServer.missedDelete;

        // Each backend's own catalogue, looked up as its statements resolve a name: SQL Server in the current
        // database, PostgreSQL along the search path (the unquoted name folds to lower case), SQLite ignoring case.
        sqlServer.missedTableExists = QStringLiteral("SELECT CASE WHEN OBJECT_ID(:TABELA) IS NULL THEN 0 ELSE 1 END");
        // to_regclass gives NULL for a name it cannot find, where a cast to regclass would raise
        // an error.
        postgreSql.missedTableExists =
            QStringLiteral("SELECT CASE WHEN to_regclass(:TABELA) IS NULL THEN 0 ELSE 1 END");
        // COUNT(*) returns a row even when nothing matches, so an absent table reads as 0 here
        // too. Without NOCASE the comparison would tell capitals from small letters.
        sqlite.missedTableExists =
            QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = :TABELA COLLATE NOCASE");

        // Decides what dateTimeValue binds: a QDateTime where false, text where true.
        sqlServer.dateTimeAsText = false;
        postgreSql.dateTimeAsText = true;
        sqlite.dateTimeAsText = true;
    }
};

// Built at the first call and kept until the program ends, so the references that of() hands out
// stay valid. The language makes sure the construction runs once, even if threads race for it.
const Dialects& dialects()
{
    static const Dialects all;
    return all;
}

// Fixed width with the largest unit first: where a column holds this text, sorting it as text is
// sorting by time, which ORDER BY DATA_HORA needs.
const QString kDateTimeText = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");

// The text this program writes (yyyy-MM-dd HH:mm:ss.zzz, or without .zzz), read by position. A history reload
// reads 400 date-times, and QDateTime::fromString with a format spent most of the reload on them. Any other
// shape is left to the format parser (invalid result).
QDateTime readFixedText(QStringView text)
{
    // 19 characters reach to the seconds, 23 add a dot and three digits. The test must come first,
    // since the positions read below exist only in texts of these lengths.
    if (text.size() != 19 && text.size() != 23)
        return {};
    if (text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':' || text[16] != u':' ||
        (text.size() == 23 && text[19] != u'.'))
        return {};
    bool ok = true;
    // Reads length digits from a position: "250" runs through 2 and 25 to 250. A character that is
    // no digit clears ok for good; the loop still runs on, and the value it gives is thrown away
    // at the check below.
    auto number = [&](qsizetype from, qsizetype length) {
        int value = 0;
        for (qsizetype i = from; i < from + length; ++i) {
            const char16_t c = text[i].unicode();
            ok = ok && c >= u'0' && c <= u'9';
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    // "14:07:09.250" starts at position 11 and gives 14, 7, 9 and 250; without the last part the
    // milliseconds are 0.
    const QTime time(number(11, 2), number(14, 2), number(17, 2), text.size() == 23 ? number(20, 3) : 0);
    // ok is looked at only now, when every field has been read. Digits alone are not enough: month
    // 13 or hour 25 passes ok and is refused by isValid.
    if (!ok || !date.isValid() || !time.isValid())
        return {};
    // Local time, as dateTimeValue writes it.
    return QDateTime(date, time);
}

} // namespace

// The reference is to a shared set, not a copy. A driver that matches no backend gets the unknown
// set rather than an error.
const SqlDialect& SqlDialect::of(DatabaseDriver driver)
{
    switch (driver) {
    case DatabaseDriver::SqlServer:
        return dialects().sqlServer;
    case DatabaseDriver::PostgreSql:
        return dialects().postgreSql;
    case DatabaseDriver::Sqlite:
        return dialects().sqlite;
    case DatabaseDriver::Unknown:
        break;
    }
    return dialects().unknown;
}

QString SqlDialect::tableName(HistoryTable table)
{
    return table == HistoryTable::Received ? QStringLiteral("LIGACOES_RECEBIDAS")
                                           : QStringLiteral("LIGACOES_REALIZADAS");
}

QString SqlDialect::missedTableName()
{
    return QStringLiteral("LIGACOES_PERDIDAS");
}

// Puts the table name in place of %1: "DELETE FROM %1" for Placed becomes "DELETE FROM
// LIGACOES_REALIZADAS". A table name cannot be bound as a value, so it has to be in the text
// before the statement is prepared.
QString SqlDialect::historyStatement(const QString& statement, HistoryTable table)
{
    return statement.arg(tableName(table));
}

// The value for :FILTRO: "ana" becomes "%ana%" and is found anywhere in a description. An empty
// text gives "%%", which matches every description that is not NULL. The text goes in unchanged,
// so a % or _ typed in it still works as a wildcard.
QString SqlDialect::containsPattern(const QString& text)
{
    return QLatin1Char('%') + text + QLatin1Char('%');
}

QVariant SqlDialect::dateTimeValue(const QDateTime& value) const
{
    // The null has the type that a valid value would have on this backend, so the driver binds the
    // same type either way.
    if (!value.isValid())
        return dateTimeAsText ? QVariant(QMetaType::fromType<QString>()) : QVariant(QMetaType::fromType<QDateTime>());
    // The text names no zone, so the value is brought to local time first: 17:30 UTC is written as
    // 14:30 where the clock is three hours behind. Left in UTC, it would be read back three hours
    // off.
    if (dateTimeAsText)
        return value.toLocalTime().toString(kDateTimeText);
    return value.toLocalTime();
}

// Needs no dialect, since the value itself shows its form: null, a date-time from the driver, or
// text. The cheapest reading is tried first.
QDateTime SqlDialect::readDateTime(const QVariant& value)
{
    // The mirror of dateTimeValue: a null column, such as the end of a call still up, comes back
    // as an invalid time.
    if (value.isNull())
        return {};
    if (value.metaType() == QMetaType::fromType<QDateTime>())
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    if (const QDateTime fixed = readFixedText(text); fixed.isValid())
        return fixed;
    // Reached by text the fixed reader refuses. One with a T between date and time has the right
    // length but fails at position 10, and one of the last two formats takes it.
    for (const QString& format : {kDateTimeText, QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                  QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"), QStringLiteral("yyyy-MM-ddTHH:mm:ss")}) {
        const QDateTime parsed = QDateTime::fromString(text, format);
        if (parsed.isValid())
            return parsed;
    }
    // The last try also takes an offset such as Z at the end, which the formats above refuse. Text
    // that fails here too gives an invalid time, not an error.
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}
