/*
 * Tests the text that starts a program at login: the Exec value of a desktop entry, the file that
 * holds it, and the quoted command for a Windows path. Some cases compare fixed strings. Others
 * pass the quoted value through execArguments, a small reader that undoes the escapes layer by
 * layer, so that quoting is judged by whether the path comes back. The rest write into temporary
 * folders and look at content, permissions and leftovers; a refusal must return false, fill the
 * error text and leave no entry.
 */
#include "settings/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {
// Characters accepted only inside double quotes. The blank and the double quote have their own
// branches in execArguments, so they never get as far as the check against this list.
const QString reservedCharacters = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// What a desktop environment does with an Exec value before running it: key-file escapes first, then the
// quoting, then the "%%" field code. Returns the arguments, or a single "<invalid: ...>" entry.
QStringList execArguments(const QString& value)
{
    // First layer, the key-file escapes. A value holding a\\$b (two backslashes) becomes a\$b
    // here, and the quoting pass below then makes it a$b.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash in last place has nothing to escape and is kept, which also keeps the read
        // of the next character in range.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == u's')
            text += u' ';
        else if (next == u'n')
            text += u'\n';
        else if (next == u't')
            text += u'\t';
        else if (next == u'r')
            text += u'\r';
        else if (next == u'\\')
            text += u'\\';
        else
            return {QStringLiteral("<invalid: key-file escape \\%1>").arg(next)};
    }

    QStringList arguments;
    QString current;
    bool inQuotes = false;
    // Kept apart from current, because a quoted empty argument has begun although current is still
    // empty.
    bool started = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // Inside quotes a backslash escapes only these four characters; before any other it
            // stands for itself.
            if (c == u'\\' && i + 1 < text.size() && QStringLiteral("\"`$\\").contains(text[i + 1]))
                current += text[++i];
            else if (c == u'"')
                inQuotes = false;
            else
                current += c;
        } else if (c == u' ') {
            // In a run of blanks only the first one ends an argument; the others find started
            // false and add nothing.
            if (started)
                arguments.append(current);
            current.clear();
            started = false;
        } else if (c == u'"') {
            // A quote may also open in the middle of an argument: a"b c" is read as the single
            // argument ab c.
            inQuotes = started = true;
        } else if (reservedCharacters.contains(c)) {
            return {QStringLiteral("<invalid: unquoted %1>").arg(c)};
        } else {
            current += c;
            started = true;
        }
    }
    if (inQuotes)
        return {QStringLiteral("<invalid: open quote>")};
    if (started)
        arguments.append(current);

    // Last layer, done per argument after splitting: %% becomes one percent sign. A single one, or
    // one at the end, would be taken as a field code and is reported as invalid.
    for (QString& argument : arguments) {
        QString plain;
        for (qsizetype i = 0; i < argument.size(); ++i) {
            if (argument[i] != u'%') {
                plain += argument[i];
            } else if (i + 1 < argument.size() && argument[i + 1] == u'%') {
                plain += u'%';
                ++i;
            } else {
                return {QStringLiteral("<invalid: field code>")};
            }
        }
        argument = plain;
    }
    return arguments;
}

// The marker keeps a file that cannot be opened from looking like an empty one in a comparison.
QString readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(file.readAll());
}

// Hidden and system entries count too, so a temporary file left behind by the writer shows up.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}
} // namespace

class TestAutostartEntry : public QObject
{
    Q_OBJECT

private slots:
    void execValue_data();
    void execValue();
    void execValueGivesBackThePath_data();
    void execValueGivesBackThePath();
    void entryWithBlanksInPath();
    void secondWriteLeavesOneEntry();
    void missingFolderIsCreated();
    void refused_data();
    void refused();
    void readOnlyFolderRefused();
    void runValueData_data();
    void runValueData();
};

void TestAutostartEntry::execValue_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::addRow("plain") << "/usr/bin/vontel"
                           << "/usr/bin/vontel";
    QTest::addRow("blank") << "/opt/Vontel App/vontel"
                           << "\"/opt/Vontel App/vontel\"";
    QTest::addRow("dollar") << "/opt/a$b/vontel"
                            << "\"/opt/a\\\\$b/vontel\"";
    // One backslash becomes four: the quoting doubles it, then the key-file escape doubles each of
    // the two.
    QTest::addRow("backslash") << "/opt/a\\b/vontel"
                               << "\"/opt/a\\\\\\\\b/vontel\"";
    QTest::addRow("double quote") << "/opt/a\"b/vontel"
                                  << "\"/opt/a\\\\\"b/vontel\"";
    QTest::addRow("backtick") << "/opt/a`b/vontel"
                              << "\"/opt/a\\\\`b/vontel\"";
    // A single quote forces the double quotes but needs no backslash inside them.
    QTest::addRow("single quote") << "/opt/o'neil/vontel"
                                  << "\"/opt/o'neil/vontel\"";
    // The percent sign is doubled for the field codes yet does not bring quotes by itself.
    QTest::addRow("percent") << "/opt/100%/vontel"
                             << "/opt/100%%/vontel";
    QTest::addRow("percent and blank") << "/opt/100% app/vontel"
                                       << "\"/opt/100%% app/vontel\"";
    // Only the key-file layer touches a newline, so a single backslash and an n are expected,
    // inside quotes.
    QTest::addRow("newline") << "/opt/a\nb/vontel"
                             << "\"/opt/a\\nb/vontel\"";
    QTest::addRow("tab") << "/opt/a\tb/vontel"
                         << "\"/opt/a\\tb/vontel\"";
    QTest::addRow("non-ASCII") << QStringLiteral("/opt/Ligações/vontel") << QStringLiteral("/opt/Ligações/vontel");
}

void TestAutostartEntry::execValue()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(desktopExecValue(path), expected);
}

void TestAutostartEntry::execValueGivesBackThePath_data()
{
    QTest::addColumn<QString>("path");

    // Goes beyond reservedCharacters with the percent sign, the equals sign and the carriage
    // return. Rows are named by code point because several of these cannot be printed.
    const QString nasty = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`%=\r");
    for (const QChar c : nasty)
        QTest::addRow("U+%04X", c.unicode()) << QStringLiteral("/opt/a%1b/vontel").arg(c);
    QTest::addRow("everything at once") << QStringLiteral("/opt/%1/vontel").arg(nasty);
    QTest::addRow("leading blank in a name") << "/opt/ x/vontel";
    QTest::addRow("backslash before quote") << "/opt/x\\\"/vontel";
    // Both percent signs must come back, not one percent sign or a field code.
    QTest::addRow("double percent") << "/opt/%%u/vontel";
}

void TestAutostartEntry::execValueGivesBackThePath()
{
    QFETCH(QString, path);
    // Comparing with a list of one also catches a path that was split into several arguments.
    QCOMPARE(execArguments(desktopExecValue(path)), QStringList{path});
}

void TestAutostartEntry::entryWithBlanksInPath()
{
    QTemporaryDir temp;
    QString error;
    QVERIFY(writeAutostartEntry(temp.path(), QStringLiteral("/opt/Vontel App/bin/vontel"), &error));
    QVERIFY(error.isEmpty());

    const QString file = temp.filePath(QStringLiteral("VONTEL.desktop"));
    QCOMPARE(readAll(file), QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=VONTEL\n"
                                           "Exec=\"/opt/Vontel App/bin/vontel\"\n"));
    // Every user's session must be able to read a machine-wide entry.
    QVERIFY(QFile::permissions(file) & QFileDevice::ReadOther);
    QVERIFY(!(QFile::permissions(file) & QFileDevice::WriteOther));
}

void TestAutostartEntry::secondWriteLeavesOneEntry()
{
    QTemporaryDir temp;
    QString error;
    QVERIFY(writeAutostartEntry(temp.path(), QStringLiteral("/opt/old/vontel"), &error));
    QVERIFY(writeAutostartEntry(temp.path(), QStringLiteral("/opt/new place/vontel"), &error));

    QCOMPARE(folderEntries(temp.path()), QStringList{QStringLiteral("VONTEL.desktop")});
    const QString text = readAll(temp.filePath(QStringLiteral("VONTEL.desktop")));
    // The newline in front pins Exec to the start of its line; the blank in the new path is what
    // brings the quotes.
    QVERIFY2(text.contains(QStringLiteral("\nExec=\"/opt/new place/vontel\"\n")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("/opt/old")));
    QCOMPARE(text.count(QStringLiteral("Exec=")), 1);
}

void TestAutostartEntry::missingFolderIsCreated()
{
    QTemporaryDir temp;
    // Two levels are missing, so creating just the last folder would not be enough.
    const QString folder = temp.filePath(QStringLiteral("xdg/autostart"));
    QString error;
    QVERIFY(writeAutostartEntry(folder, QStringLiteral("/usr/bin/vontel"), &error));
    QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("VONTEL.desktop")});
}

void TestAutostartEntry::refused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("program");

    // A regular file where a folder should be refuses every writer, root included.
    QTest::addRow("folder is a file") << "blocker"
                                      << "/usr/bin/vontel";
    QTest::addRow("folder below a file") << "blocker/autostart"
                                         << "/usr/bin/vontel";
    // This folder could be created, so only the program path can be the cause of the refusal.
    QTest::addRow("program path unknown") << "autostart"
                                          << "";
    QTest::addRow("program path relative") << "autostart"
                                           << "bin/vontel";
}

void TestAutostartEntry::refused()
{
    QFETCH(QString, folder);
    QFETCH(QString, program);

    QTemporaryDir temp;
    QFile blocker(temp.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QString error;
    QVERIFY(!writeAutostartEntry(temp.filePath(folder), program, &error));
    QVERIFY(!error.isEmpty());
    // Tells something mainly for the two program rows; below a regular file no entry could exist
    // anyway.
    QVERIFY(!QFile::exists(temp.filePath(folder + QStringLiteral("/VONTEL.desktop"))));
}

void TestAutostartEntry::readOnlyFolderRefused()
{
    if (::geteuid() == 0)
        QSKIP("folder permissions do not bind root");
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("autostart"));
    QVERIFY(QDir().mkpath(folder));
    // The owner may list and enter the folder but not create anything in it.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    QString error;
    QVERIFY(!writeAutostartEntry(folder, QStringLiteral("/usr/bin/vontel"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(folderEntries(folder).isEmpty());
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestAutostartEntry::runValueData_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    // Backslashes stay single here, unlike in an Exec value; only a blank brings the quotes.
    QTest::addRow("no blank") << "C:\\vontel\\vontel.exe"
                              << "C:\\vontel\\vontel.exe";
    QTest::addRow("blank") << "C:\\Program Files\\Vontel\\vontel.exe"
                           << "\"C:\\Program Files\\Vontel\\vontel.exe\"";
}

void TestAutostartEntry::runValueData()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The leading colons are needed: inside the class the plain name finds the test slot, which
    // takes no argument.
    QCOMPARE(::runValueData(path), expected);
}

// No application object is created, so the tested functions have to work without one.
QTEST_APPLESS_MAIN(TestAutostartEntry)
#include "tst_autostart_entry.moc"
