#include "tests/support/WindowFixture.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The engine reports that it switched to the line.
void showLine(WindowFixture& f, int LineId)
{
    emit f.engine->OnLineSwiched(LineId);
}

// Starts a file on the line through the Play button, the operator picking the file.
void startPlaying(WindowFixture& f, int LineId, const QString& file)
{
    showLine(f, LineId);
    f.fileAnswers.append(file);
    f.ui().PlayButton->click();
    QVERIFY(f.form().Calls().GetLine(LineId).IsCallPlayStarted);
}
} // namespace

class TestAudioFiles : public QObject
{
    Q_OBJECT

private slots:
    void playStartsAndStops();
    void playRefusedByEngineChangesNothing();
    void playDialogCancelledChangesNothing();
    void playFinished_data();
    void playFinished();
    void playPressActsByShownLine();
    void recordStartsAndStops();
    void recordDialogCancelledChangesNothing();
    void recordPressActsByShownLine();
    void recordAfterCallCompletedOnlyStops();
    void fileNamesNeverRunCallCompletedHook();
    void confirmedOverwriteReplacesTheFile_data();
    void confirmedOverwriteReplacesTheFile();
};

void TestAudioFiles::playStartsAndStops()
{
    WindowFixture f;
    QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Play"));
    f.fileAnswers = {QStringLiteral("/audio/aviso.wav")};
    f.engine->calls.clear();

    f.ui().PlayButton->click();

    QCOMPARE(f.fileRequests.size(), 1);
    QCOMPARE(f.fileRequests[0].mode, FileDialogs::Mode::Open);
    QCOMPARE(f.fileRequests[0].filter, QStringLiteral("Arquivo (*.wav)|*.wav"));
    QCOMPARE(f.engine->calls, QStringList{QStringLiteral("PlayFile(1,/audio/aviso.wav)")});
    QCOMPARE(f.logLines().constLast(), QStringLiteral("/audio/aviso.wav"));
    QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Parar"));
    QVERIFY(f.form().Calls().GetLine(1).IsCallPlayStarted);

    const QStringList logBefore = f.logLines();
    f.ui().PlayButton->click();

    QCOMPARE(f.fileRequests.size(), 1);
    QCOMPARE(f.engine->calls.constLast(), QStringLiteral("StopPlayback"));
    QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Play"));
    QVERIFY(!f.form().Calls().GetLine(1).IsCallPlayStarted);
    QCOMPARE(f.logLines(), logBefore);
}

void TestAudioFiles::playRefusedByEngineChangesNothing()
{
    WindowFixture f;
    f.engine->playFileResult = 0;
    f.fileAnswers = {QStringLiteral("/audio/missing.wav")};
    const QStringList logBefore = f.logLines();

    f.ui().PlayButton->click();

    QCOMPARE(f.engine->count(QStringLiteral("PlayFile(1,/audio/missing.wav)")), 1);
    QCOMPARE(f.logLines(), logBefore);
    QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Play"));
    QVERIFY(!f.form().Calls().GetLine(1).IsCallPlayStarted);
    QVERIFY(f.boxes.isEmpty());
}

void TestAudioFiles::playDialogCancelledChangesNothing()
{
    WindowFixture f;
    f.engine->calls.clear();
    const QStringList logBefore = f.logLines();

    f.ui().PlayButton->click();

    QCOMPARE(f.fileRequests.size(), 1);
    QVERIFY(f.engine->calls.isEmpty());
    QCOMPARE(f.logLines(), logBefore);
    QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Play"));
    QVERIFY(!f.form().Calls().GetLine(1).IsCallPlayStarted);
}

void TestAudioFiles::playFinished_data()
{
    QTest::addColumn<int>("playing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("resets");
    const QString prefix = QStringLiteral("Play Finalizada na Linha: ");
    QTest::addRow("prefix and 3 while line 3 plays") << 3 << prefix + QStringLiteral("3") << true;
    QTest::addRow("prefix and 3 while line 3 is idle") << 0 << prefix + QStringLiteral("3") << false;
    QTest::addRow("prefix and 3 while line 5 plays") << 5 << prefix + QStringLiteral("3") << false;
    QTest::addRow("no prefix") << 3 << QStringLiteral("Play Finished 3") << false;
    QTest::addRow("prefix and x") << 3 << prefix + QStringLiteral("x") << false;
    QTest::addRow("prefix and 9") << 3 << prefix + QStringLiteral("9") << false;
    QTest::addRow("prefix and 0") << 3 << prefix + QStringLiteral("0") << false;
    QTest::addRow("prefix alone") << 3 << prefix << false;
    QTest::addRow("prefix and 3 with more text") << 3 << prefix + QStringLiteral("3 ok") << false;
    // A file played with no call, on the speaker: the engine names no line.
    QTest::addRow("speaker playback, line 3 had started it") << 3 << QStringLiteral("Play Finalizada") << true;
    QTest::addRow("speaker playback, nothing playing") << 0 << QStringLiteral("Play Finalizada") << false;
    QTest::addRow("prefix inside the message")
        << 3 << QStringLiteral("[engine] ") + prefix + QStringLiteral("3") << true;
}

void TestAudioFiles::playFinished()
{
    QFETCH(int, playing);
    QFETCH(QString, message);
    QFETCH(bool, resets);
    QCOMPARE(TSipPhoneForm::PlayFinishedPrefix, QStringLiteral("Play Finalizada na Linha: "));
    WindowFixture f;
    if (playing != 0)
        startPlaying(f, playing, QStringLiteral("/audio/aviso.wav"));
    const QString caption = f.ui().PlayButton->text();
    f.engine->calls.clear();
    const int logged = f.logLines().size();

    emit f.engine->OnPlayFinished(message);

    QCOMPARE(f.logLines().size(), logged + 1);
    QCOMPARE(f.logLines().constLast(), message);
    QVERIFY(f.errorTexts().isEmpty());
    QCOMPARE(f.fileRequests.size(), playing != 0 ? 1 : 0);
    if (resets) {
        QCOMPARE(f.engine->calls, QStringList{QStringLiteral("StopPlayback")});
        QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Play"));
        QVERIFY(!f.form().Calls().GetLine(playing).IsCallPlayStarted);
    } else {
        QVERIFY(f.engine->calls.isEmpty());
        QCOMPARE(f.ui().PlayButton->text(), caption);
        if (playing != 0)
            QVERIFY(f.form().Calls().GetLine(playing).IsCallPlayStarted);
    }
}

// The caption belongs to the button and the flag to the line: after a switch the press acts by the flags of the
// line now shown, and the caption then shows that line's new state.
void TestAudioFiles::playPressActsByShownLine()
{
    WindowFixture f;
    startPlaying(f, 1, QStringLiteral("/audio/um.wav"));
    f.ui().Line2Button->click();
    showLine(f, 2);
    QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Parar"));

    // Line 2 plays nothing: the press asks for a file; cancelling it leaves everything as it was.
    f.ui().PlayButton->click();
    QCOMPARE(f.fileRequests.size(), 2);
    QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Parar"));
    QVERIFY(!f.form().Calls().GetLine(2).IsCallPlayStarted);
    QCOMPARE(f.engine->count(QStringLiteral("StopPlayback")), 0);

    f.fileAnswers = {QStringLiteral("/audio/dois.wav")};
    f.ui().PlayButton->click();
    QCOMPARE(f.engine->calls.constLast(), QStringLiteral("PlayFile(2,/audio/dois.wav)"));
    QVERIFY(f.form().Calls().GetLine(2).IsCallPlayStarted);
    QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Parar"));

    f.ui().PlayButton->click();
    QCOMPARE(f.engine->calls.constLast(), QStringLiteral("StopPlayback"));
    QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Play"));
    QVERIFY(!f.form().Calls().GetLine(2).IsCallPlayStarted);
    QVERIFY(f.form().Calls().GetLine(1).IsCallPlayStarted);

    // Back on line 1 the button reads "Play" although line 1 plays; the press stops it.
    f.ui().Line1Button->click();
    showLine(f, 1);
    QCOMPARE(f.ui().PlayButton->text(), QStringLiteral("Play"));
    f.ui().PlayButton->click();
    QCOMPARE(f.fileRequests.size(), 3);
    QCOMPARE(f.engine->count(QStringLiteral("StopPlayback")), 2);
    QVERIFY(!f.form().Calls().GetLine(1).IsCallPlayStarted);
}

void TestAudioFiles::recordStartsAndStops()
{
    WindowFixture f;
    QCOMPARE(f.ui().RecButton->text(), QStringLiteral("Gravar"));
    // A name typed without an extension reaches the engine unchanged.
    f.fileAnswers = {QStringLiteral("/gravacoes/cliente")};
    f.engine->calls.clear();

    f.ui().RecButton->click();

    QCOMPARE(f.fileRequests.size(), 1);
    QCOMPARE(f.fileRequests[0].mode, FileDialogs::Mode::Save);
    QCOMPARE(f.fileRequests[0].filter, QStringLiteral("Arquivos (*.wav)|*.wav"));
    QCOMPARE(f.engine->calls, QStringList{QStringLiteral("StartRecording(1,/gravacoes/cliente)")});
    QCOMPARE(f.ui().RecButton->text(), QStringLiteral("Parar"));
    QCOMPARE(f.logLines().constLast(), QStringLiteral("Gravando /gravacoes/cliente"));
    QVERIFY(f.form().Calls().GetLine(1).IsCallRecordStarted);

    f.ui().RecButton->click();

    QCOMPARE(f.fileRequests.size(), 1);
    QCOMPARE(f.engine->calls.constLast(), QStringLiteral("StopRecording(1)"));
    QCOMPARE(f.ui().RecButton->text(), QStringLiteral("Gravar"));
    QCOMPARE(f.logLines().constLast(), QStringLiteral("Gravação Paralizada"));
    QVERIFY(!f.form().Calls().GetLine(1).IsCallRecordStarted);
}

void TestAudioFiles::recordDialogCancelledChangesNothing()
{
    WindowFixture f;
    f.engine->calls.clear();
    const QStringList logBefore = f.logLines();

    f.ui().RecButton->click();

    QCOMPARE(f.fileRequests.size(), 1);
    QVERIFY(f.engine->calls.isEmpty());
    QCOMPARE(f.logLines(), logBefore);
    QCOMPARE(f.ui().RecButton->text(), QStringLiteral("Gravar"));
    QVERIFY(!f.form().Calls().GetLine(1).IsCallRecordStarted);
}

void TestAudioFiles::recordPressActsByShownLine()
{
    WindowFixture f;
    f.fileAnswers = {QStringLiteral("/gravacoes/um.wav")};
    f.ui().RecButton->click();
    showLine(f, 4);
    QCOMPARE(f.ui().RecButton->text(), QStringLiteral("Parar"));

    // Line 4 records nothing: the press asks for a file; cancelling leaves line 1 recording.
    f.ui().RecButton->click();
    QCOMPARE(f.fileRequests.size(), 2);
    QCOMPARE(f.engine->count(QStringLiteral("StopRecording")), 0);
    QCOMPARE(f.ui().RecButton->text(), QStringLiteral("Parar"));
    QVERIFY(f.form().Calls().GetLine(1).IsCallRecordStarted);
    QVERIFY(!f.form().Calls().GetLine(4).IsCallRecordStarted);

    showLine(f, 1);
    f.ui().RecButton->click();
    QCOMPARE(f.engine->count(QStringLiteral("StopRecording(1)")), 1);
    QCOMPARE(f.ui().RecButton->text(), QStringLiteral("Gravar"));
}

// The engine ends a call's recordings with the call: the line's record state and the button go back with it, and
// only for the line whose call ended.
void TestAudioFiles::recordAfterCallCompletedOnlyStops()
{
    WindowFixture f;
    f.fileAnswers = {QStringLiteral("/gravacoes/um.wav"), QStringLiteral("/gravacoes/dois.wav")};
    f.ui().RecButton->click();
    showLine(f, 2);
    f.ui().RecButton->click();
    QVERIFY(f.form().Calls().GetLine(2).IsCallRecordStarted);

    // Line 1's call ends while line 2 is shown: line 2 still records and its button still says so.
    emit f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 1);
    QVERIFY(!f.form().Calls().GetLine(1).IsCallRecordStarted);
    QVERIFY(f.form().Calls().GetLine(2).IsCallRecordStarted);
    QCOMPARE(f.ui().RecButton->text(), QStringLiteral("Parar"));

    emit f.engine->OnClearedCall(QStringLiteral("Call completed"), 0, 2);
    QVERIFY(!f.form().Calls().GetLine(2).IsCallRecordStarted);
    QCOMPARE(f.ui().RecButton->text(), QStringLiteral("Gravar"));
    QCOMPARE(f.engine->count(QStringLiteral("StopRecording")), 0);

    // The next press starts a new recording instead of stopping one that is gone.
    f.fileAnswers = {QStringLiteral("/gravacoes/tres.wav")};
    f.ui().RecButton->click();
    QCOMPARE(f.fileRequests.size(), 3);
    QCOMPARE(f.ui().RecButton->text(), QStringLiteral("Parar"));
}

// A file the operator names may hold any text; it must not stop the recording or close the history rows.
void TestAudioFiles::fileNamesNeverRunCallCompletedHook()
{
    WindowFixture f;
    f.fileAnswers = {QStringLiteral("/gravacoes/Call completed"), QStringLiteral("/audio/Call completed.wav")};
    f.ui().RecButton->click();
    f.ui().PlayButton->click();
    QCOMPARE(f.logLines().mid(f.logLines().size() - 2),
             (QStringList{QStringLiteral("Gravando /gravacoes/Call completed"),
                          QStringLiteral("/audio/Call completed.wav")}));
    QCOMPARE(f.engine->count(QStringLiteral("StopRecording")), 0);
}

// The save dialog asks before overwriting: the operator's yes lets the new recording take the name, instead of the
// engine's "name-2.wav" beside the old file. A name typed without ".wav" is not the file the engine will write,
// so a file of that exact name is left alone.
void TestAudioFiles::confirmedOverwriteReplacesTheFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("removed");
    QTest::addRow("wav file") << QStringLiteral("cliente.wav") << true;
    QTest::addRow("upper-case extension") << QStringLiteral("cliente.WAV") << true;
    QTest::addRow("no extension") << QStringLiteral("cliente") << false;
}

void TestAudioFiles::confirmedOverwriteReplacesTheFile()
{
    QFETCH(QString, name);
    QFETCH(bool, removed);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old recording");
    old.close();
    WindowFixture f;
    f.fileAnswers = {path};
    f.ui().RecButton->click();
    QCOMPARE(f.engine->calls.constLast(), QStringLiteral("StartRecording(1,%1)").arg(path));
    QCOMPARE(QFile::exists(path), !removed);
}

QTEST_MAIN(TestAudioFiles)
#include "tst_audio_files.moc"
