// The checksum beside a finished recording: `sha256sum -c` accepts it for the whole file and refuses it for a damaged
// one, whatever the recording's name holds.
#include "core/RecordingChecksum.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What `sha256sum -c` says of the checksum file, run in the recording's folder as an auditor would.
int sha256sumCheck(const QString& folder, const QString& checksumFile)
{
    QProcess check;
    check.setWorkingDirectory(folder);
    check.start(QStringLiteral("sha256sum"), {QStringLiteral("--check"), QStringLiteral("--strict"), checksumFile});
    if (!check.waitForFinished(10000))
        return -1;
    return check.exitStatus() == QProcess::NormalExit ? check.exitCode() : -1;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestRecordingChecksum : public QObject
{
    Q_OBJECT

private slots:
    void wholeFilePassesDamagedFails_data();
    void wholeFilePassesDamagedFails();
    void movedRecordingIsNamedAgain();
    void unreadableRecordingWritesNothing();
};

void TestRecordingChecksum::wholeFilePassesDamagedFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("history name") << QStringLiteral("recebida_123.wav");
    QTest::addRow("operator's name with spaces and accents") << QStringLiteral("gravação do cliente.wav");
    QTest::addRow("backslash, escaped as sha256sum does") << QStringLiteral("a\\b.wav");
    QTest::addRow("line break, escaped as sha256sum does") << QStringLiteral("a\nb.wav");
}

void TestRecordingChecksum::wholeFilePassesDamagedFails()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString wav = dir.filePath(name);
    QVERIFY(writeFile(wav, QByteArray("RIFF") + QByteArray(4000, '\x11')));
    QVERIFY(RecordingChecksum::write(wav));
    const QString sum = RecordingChecksum::fileFor(wav);
    QCOMPARE(sum, wav + QStringLiteral(".sha256"));
    QVERIFY(RecordingChecksum::matches(wav));
    QCOMPARE(sha256sumCheck(dir.path(), QFileInfo(sum).fileName()), 0);

    // One byte changed, or the end cut off: both found.
    QFile file(wav);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(2000));
    QVERIFY(file.write("\x12", 1) == 1);
    file.close();
    QVERIFY(!RecordingChecksum::matches(wav));
    QCOMPARE(sha256sumCheck(dir.path(), QFileInfo(sum).fileName()), 1);
    QVERIFY(RecordingChecksum::write(wav));
    QVERIFY(QFile::resize(wav, 3000));
    QVERIFY(!RecordingChecksum::matches(wav));
    QCOMPARE(sha256sumCheck(dir.path(), QFileInfo(sum).fileName()), 1);
}

// A recording renamed once its history row exists: the line names the new file. One that had no checksum yet (not
// final) gets none.
void TestRecordingChecksum::movedRecordingIsNamedAgain()
{
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("pendente_x.wav"));
    const QString to = dir.filePath(QStringLiteral("realizada_7.wav"));
    QVERIFY(writeFile(from, QByteArray(500, 'a')));
    QVERIFY(RecordingChecksum::write(from));
    QVERIFY(QFile::rename(from, to));
    QVERIFY(RecordingChecksum::moved(from, to));
    QVERIFY(!QFile::exists(RecordingChecksum::fileFor(from)));
    QVERIFY(RecordingChecksum::matches(to));
    QCOMPARE(sha256sumCheck(dir.path(), QStringLiteral("realizada_7.wav.sha256")), 0);

    const QString unfinished = dir.filePath(QStringLiteral("pendente_y.wav"));
    const QString named = dir.filePath(QStringLiteral("realizada_8.wav"));
    QVERIFY(writeFile(named, QByteArray(44, 'b')));
    QVERIFY(RecordingChecksum::moved(unfinished, named));
    QVERIFY(!QFile::exists(RecordingChecksum::fileFor(named)));
}

void TestRecordingChecksum::unreadableRecordingWritesNothing()
{
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("ausente.wav"));
    QString why;
    QVERIFY(!RecordingChecksum::write(wav, &why));
    QVERIFY(!why.isEmpty());
    QVERIFY(!QFile::exists(RecordingChecksum::fileFor(wav)));
    QVERIFY(!RecordingChecksum::matches(wav));
}

QTEST_MAIN(TestRecordingChecksum)
#include "tst_recording_checksum.moc"
