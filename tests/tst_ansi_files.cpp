/*
 * Checks how the program's small text files are read and written, how text is fitted to a length
 * limit, and how folders and file paths are laid out. Files hold Windows-1252 text and written
 * lines end in CR LF. Each function ending in _data fills a table, and Qt Test runs the function
 * of the matching name once per row. Tests that touch the disk use their own temporary folder, so
 * they do not depend on each other.
 */
#include "core/AnsiText.h"
#include "core/LocalFiles.h"
#include "core/VontelPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestAnsiFiles : public QObject
{
    Q_OBJECT

private slots:
    void readFirstLine_data();
    void readFirstLine();
    void readMissingFile();
    void writeLine_data();
    void writeLine();
    void writeIntoMissingFolder();
    void fitCutsAndReplaces_data();
    void fitCutsAndReplaces();
    void createFolderWithParents();
    void recordingNames();
};

void TestAnsiFiles::readFirstLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addRow("plain") << QByteArray("server1") << QStringLiteral("server1");
    QTest::addRow("CR LF") << QByteArray("server1\r\n") << QStringLiteral("server1");
    // CR and LF each end the line on their own, so files from any of the usual line-ending
    // conventions are accepted.
    QTest::addRow("CR alone") << QByteArray("server1\rsecond") << QStringLiteral("server1");
    QTest::addRow("LF alone") << QByteArray("server1\nsecond") << QStringLiteral("server1");
    QTest::addRow("second line ignored") << QByteArray("a\r\nb\r\n") << QStringLiteral("a");
    // An empty first line is the answer; the reader does not move on to the next line that has
    // text.
    QTest::addRow("empty first line") << QByteArray("\r\nserver") << QString();
    QTest::addRow("empty file") << QByteArray() << QString();
    // No encoding is detected: the three BOM bytes decode as three ordinary characters ahead of
    // the text.
    QTest::addRow("UTF-8 BOM stays") << QByteArray("\xEF\xBB\xBFsrv") << QStringLiteral("\u00EF\u00BB\u00BFsrv");
    QTest::addRow("Windows-1252 accents") << QByteArray("S\xE3o Jos\xE9") << QStringLiteral("São José");
    // These bytes lie in 0x80 to 0x9F, where Windows-1252 differs from Latin-1, so a Latin-1
    // decoder would fail this row.
    QTest::addRow("Windows-1252 high block") << QByteArray("\x80\x93\x9C") << QStringLiteral("\u20AC\u201C\u0153");
    // Windows-1252 assigns no character to 0x81; it comes through as the code point of the same
    // value.
    QTest::addRow("undefined byte") << QByteArray("\x81") << QStringLiteral("\u0081");
}

void TestAnsiFiles::readFirstLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contatos.srv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the buffered bytes, which the reader would otherwise not find on disk.
    file.close();
    QCOMPARE(LocalFiles::readFirstLine(path), expected);
}

// A missing file reads the same as an empty one, so callers cannot tell the two apart by the
// result.
void TestAnsiFiles::readMissingFile()
{
    QTemporaryDir dir;
    QCOMPARE(LocalFiles::readFirstLine(dir.filePath(QStringLiteral("none.srv"))), QString());
}

void TestAnsiFiles::writeLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("expected");
    QTest::addRow("digits") << QStringLiteral("2001") << QByteArray("2001\r\n");
    QTest::addRow("empty") << QString() << QByteArray("\r\n");
    QTest::addRow("accents") << QStringLiteral("São") << QByteArray("S\xE3o\r\n");
    QTest::addRow("euro") << QStringLiteral("\u20AC") << QByteArray("\x80\r\n");
    // The emoji takes two UTF-16 units but yields a single question mark, so replacement works per
    // character.
    QTest::addRow("outside Windows-1252") << QStringLiteral("a\u4E2Db\U0001F600") << QByteArray("a?b?\r\n");
}

void TestAnsiFiles::writeLine()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("numero.txt"));
    // The longer text goes in first to prove that the old content is dropped: without truncation,
    // its tail would remain after the 6 bytes of "2001" and CR LF.
    QVERIFY(LocalFiles::writeLine(path, QStringLiteral("an older and longer content")));
    QVERIFY(LocalFiles::writeLine(path, line));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

// The parent folder is not created on the way; the failure shows in the return value.
void TestAnsiFiles::writeIntoMissingFolder()
{
    QTemporaryDir dir;
    QVERIFY(!LocalFiles::writeLine(dir.filePath(QStringLiteral("missing/numero.txt")), QStringLiteral("1")));
}

void TestAnsiFiles::fitCutsAndReplaces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("expected");
    QTest::addRow("short") << QStringLiteral("abc") << 30 << QStringLiteral("abc");
    QTest::addRow("31 to 30") << QString(31, QLatin1Char('d')) << 30 << QString(30, QLatin1Char('d'));
    QTest::addRow("21 to 20") << QString(21, QLatin1Char('9')) << 20 << QString(20, QLatin1Char('9'));
    QTest::addRow("CJK") << QStringLiteral("\u4E2D\u6587") << 30 << QStringLiteral("??");
    // The text has three UTF-16 units and the limit is 2. The pair becomes one question mark and x
    // still fits; counting units would lose the x.
    QTest::addRow("surrogate pair counts once") << QStringLiteral("\U0001F600x") << 2 << QStringLiteral("?x");
    QTest::addRow("accents kept") << QStringLiteral("Ação") << 30 << QStringLiteral("Ação");
    QTest::addRow("empty") << QString() << 30 << QString();
    QTest::addRow("ASCII to zero") << QStringLiteral("abc") << 0 << QString();
    QTest::addRow("last ASCII kept") << QStringLiteral("a\u007F\tb") << 30 << QStringLiteral("a\u007F\tb");
    // Windows-1252 uses byte 0x80 for the euro sign, so U+0080 has no byte of its own and is
    // replaced.
    QTest::addRow("C1 control is not ASCII") << QStringLiteral("a\u0080b") << 30 << QStringLiteral("a?b");
    // Three characters fill the limit of 3 exactly; counted as UTF-8 bytes the text would be 5
    // long and lose its euro sign.
    QTest::addRow("euro after ASCII, cut") << QStringLiteral("ab\u20AC") << 3 << QStringLiteral("ab\u20AC");
}

void TestAnsiFiles::fitCutsAndReplaces()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(QString, expected);
    QCOMPARE(AnsiText::fit(text, maxChars), expected);
}

void TestAnsiFiles::createFolderWithParents()
{
    QTemporaryDir dir;
    const VontelPaths paths(dir.filePath(QStringLiteral("tqz")));
    // Neither tqz nor the folder inside it exists yet, so this one call has to make both levels.
    QVERIFY(LocalFiles::createFolder(paths.vontelFolder()));
    QVERIFY(QFileInfo(paths.topFolder()).isDir());
    // False here means the folder was already there, so a false result does not by itself mean the
    // folder is unusable.
    QVERIFY(!LocalFiles::createFolder(paths.vontelFolder()));
    QVERIFY(LocalFiles::createFolder(paths.entranteFolder()));
    QVERIFY(!LocalFiles::createFolder(paths.entranteFolder()));
    QVERIFY(QFileInfo(paths.entranteFolder()).isDir());
}

// Compares strings only and needs no such folder on disk. The recording bases end in the call's
// key, without a file extension.
void TestAnsiFiles::recordingNames()
{
    const VontelPaths paths(QStringLiteral("/home/op/tqz"));
    QCOMPARE(paths.receivedRecordingBase(1234), QStringLiteral("/home/op/tqz/vontel/recebida_1234"));
    QCOMPARE(paths.placedRecordingBase(7), QStringLiteral("/home/op/tqz/vontel/realizada_7"));
    QCOMPARE(paths.callerNumberFile(), QStringLiteral("/home/op/tqz/vontel/entrante/numero.txt"));
    QCOMPARE(paths.serverNameFile(), QStringLiteral("/home/op/tqz/contatos.srv"));
    QCOMPARE(paths.configFile(), QStringLiteral("/home/op/tqz/vontel.ini"));
    QCOMPARE(paths.ringFile(), QStringLiteral("/home/op/tqz/vontel/ring.wav"));
}

// The guiless main creates no GUI application, so these tests run without a display.
QTEST_GUILESS_MAIN(TestAnsiFiles)
#include "tst_ansi_files.moc"
