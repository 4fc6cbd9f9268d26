// Incoming calls: the "Chamando..." dialog, answering and refusing, the ring and the caller-number file, without a
// database (the history writes have their own test).
#include "core/WavFile.h"
#include "settings/TSettingsForm.h"
#include "tests/calls/IncomingDialogs.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/WindowFixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QtEndian>

#include <memory>

namespace {

using IncomingDialogs::whenShown;

// A file that cannot be opened gives the marker "<absent>", so a comparison can tell a file that
// was never written from an empty one. The "both refused" row of nestedSecondCall expects exactly
// this marker.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<absent>");
}

// WriteOnly truncates, so earlier content is replaced, and the QFile destructor flushes and closes
// before the caller goes on. A failing QVERIFY returns from this helper only: the test is marked
// failed, but the calling function continues.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A tenth of a second of silence, 8 kHz mono PCM.
void writeRingFile(const QString& path)
{
    // 1600 bytes at 2 bytes a sample are 800 samples, which at 8000 samples a second last 0.1 s.
    const QByteArray pcm(1600, '\0');
    writeBytes(path, WavFile::pcmHeader(1, 8000, 16, quint32(pcm.size())) + pcm);
}

// The engine's operations from index `from` on.
QStringList operationsSince(const WindowFixture& f, int from)
{
    // When nothing was added since the index was taken, mid() gives an empty list, which tests
    // compare with QStringList() to show that the engine was left alone.
    return f.engine->calls.mid(from);
}

// Counts the incoming-call dialogs that still exist. topLevelWidgets() lists hidden windows too,
// so a result of 0 means that the dialogs were destroyed, not merely closed.
int dialogsAlive()
{
    int alive = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        alive += qobject_cast<TIncomingCallForm*>(widget) ? 1 : 0;
    return alive;
}

// The ways in which a test ends the dialog. The values travel through a test data column, which is
// why the type is declared to the meta-type system below.
enum class Answer
{
    YesClick,
    EnterKey,
    NoClick,
    EscKey,
    CloseFromOutside
};

// Ends the dialog the way an operator or the program would. The keys go to the dialog itself and
// not to a button, so Enter works only through the default button and Esc through QDialog's own
// reject handling.
void answer(TIncomingCallForm* dialog, Answer how)
{
    switch (how) {
    case Answer::YesClick:
        QTest::mouseClick(dialog->YesButton, Qt::LeftButton);
        break;
    case Answer::EnterKey:
        QTest::keyClick(dialog, Qt::Key_Return);
        break;
    case Answer::NoClick:
        QTest::mouseClick(dialog->NoButton, Qt::LeftButton);
        break;
    case Answer::EscKey:
        QTest::keyClick(dialog, Qt::Key_Escape);
        break;
    case Answer::CloseFromOutside:
        // The window has no close button, so this stands for a close that comes from code or from
        // the desktop.
        dialog->close();
        break;
    }
}

} // namespace

// Must stand at global scope, outside the unnamed namespace, and before the first
// addColumn<Answer> or QFETCH of the type.
Q_DECLARE_METATYPE(Answer)

class TestIncomingCall : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in this order and calls a test once for each row of the slot with the
    // same name plus _data. Apart from dialogControls, each run builds its own WindowFixture, so
    // no engine, window or dialog carries over from one row to the next.
    void dialogControls();
    void dialogShownInCornerWhileHandlerWaits();
    void answerOrRefuse_data();
    void answerOrRefuse();
    void callerNumberFile_data();
    void callerNumberFile();
    void ringOnlyWhileShownAndWithFile_data();
    void ringOnlyWhileShownAndWithFile();
    void ringDeviceFromConfiguration_data();
    void ringDeviceFromConfiguration();
    void ringDeviceFollowsTheSettingsDialog();
    void clearedConnectionClosesDialog();
    void callerLeavingLineNotShownClosesItsDialog();
    void nestedSecondCall_data();
    void nestedSecondCall();
    void callerLeavingDuringNestedDialogs_data();
    void callerLeavingDuringNestedDialogs();
    void autoAnswerSkipsEverything();
    void failingHistoryStepStillFreesDialog();
};

// Builds the dialog on its own, without a window or an engine, and never shows it, so the checks
// cover what the constructor and SetCallerLineData set up.
void TestIncomingCall::dialogControls()
{
    TIncomingCallForm dialog{QString()};
    dialog.SetCallerLineData(QStringLiteral("\"Maria\" <sip:2001@pbx>"), 4);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Chamando..."));
    QCOMPARE(dialog.size(), QSize(316, 101));
    const Qt::WindowFlags flags = dialog.windowFlags();
    // The dialog stays above other windows and offers no title-bar button to close, shrink or
    // enlarge it, which leaves the two buttons and the keys as the ways out for the operator.
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.CallerLabel->text(), QStringLiteral("Origem"));
    QCOMPARE(dialog.CallerEdit->text(), QStringLiteral("\"Maria\" <sip:2001@pbx>"));
    QVERIFY(dialog.CallerEdit->isReadOnly());
    QCOMPARE(dialog.LineLabel->text(), QStringLiteral("Linha"));
    QCOMPARE(dialog.LineIdEdit->text(), QStringLiteral("Linha4"));
    QVERIFY(dialog.LineIdEdit->isReadOnly());
    QCOMPARE(dialog.AnswerLabel->text(), QStringLiteral("Atender?"));
    QVERIFY(dialog.AnswerLabel->font().bold());
    QCOMPARE(dialog.YesButton->text(), QStringLiteral("Sim"));
    // Being the default button is what lets Enter answer the call in the "Enter" row of
    // answerOrRefuse.
    QVERIFY(dialog.YesButton->isDefault());
    QCOMPARE(dialog.NoButton->text(), QString::fromUtf8("Não"));
    QVERIFY(!dialog.NoButton->isDefault());
    // Creating the dialog and filling it in must not start the ring; that belongs to showing it.
    QVERIFY(!dialog.IsRinging());
}

// The emit below returns only once the dialog is closed, because the handler waits inside it. What
// holds during the wait must therefore be read in the callback, registered beforehand, and is
// verified after the emit has returned.
void TestIncomingCall::dialogShownInCornerWhileHandlerWaits()
{
    WindowFixture f;
    // The phone usually sits minimized; the dialog has no owner window, so it shows all the same.
    f.window->showMinimized();
    const int before = f.engine->calls.size();
    QRect frame, workArea;
    // The start values are those that fail the checks, otherOperations included, so a callback
    // that never ran cannot let the test pass.
    bool designated = false, modal = false, otherOperations = true, ownWindow = false;
    int lineDuring = 0;
    whenShown(QStringLiteral("sip:2001@pbx"), [&](TIncomingCallForm* dialog) {
        frame = dialog->frameGeometry();
        workArea = dialog->screen()->availableGeometry();
        designated = f.form().IncomingCalls().IncomingForm() == dialog;
        modal = dialog->isModal();
        // With WA_QuitOnClose unset, closing this ownerless window does not count as closing the
        // application's last window, so it cannot end the program.
        ownWindow = dialog->isWindow() && !dialog->parentWidget() && !dialog->testAttribute(Qt::WA_QuitOnClose);
        lineDuring = f.form().Calls().currentLineId();
        // Nothing reaches the engine while the operator decides.
        otherOperations = f.engine->calls.size() != before;
        // The click ends the handler's wait; without it the emit below would not return.
        dialog->YesButton->click();
    });
    emit f.engine->OnIncomingCall(QStringLiteral("sip:2001@pbx"), 3);
    QVERIFY(designated);
    QVERIFY(modal);
    QVERIFY(ownWindow);
    QVERIFY(!otherOperations);
    // Compares the frame, title bar and borders included, with the screen's available area, which
    // leaves out space reserved by the desktop such as a taskbar.
    QCOMPARE(frame.bottomRight(), workArea.bottomRight());
    QCOMPARE(lineDuring, 1);
    // The shown line follows the engine's switch event, not the dialog.
    QCOMPARE(f.form().Calls().currentLineId(), 1);
    QVERIFY(!f.form().IncomingCalls().IncomingForm());
    QCOMPARE(dialogsAlive(), 0);
}

void TestIncomingCall::answerOrRefuse_data()
{
    QTest::addColumn<Answer>("how");
    QTest::addColumn<bool>("answered");
    QTest::addRow("Sim") << Answer::YesClick << true;
    QTest::addRow("Enter") << Answer::EnterKey << true;
    QTest::addRow("Não") << Answer::NoClick << false;
    QTest::addRow("Esc") << Answer::EscKey << false;
    QTest::addRow("closed from outside") << Answer::CloseFromOutside << false;
}

void TestIncomingCall::answerOrRefuse()
{
    QFETCH(Answer, how);
    QFETCH(bool, answered);
    WindowFixture f(WindowFixture::onEmbeddedDatabase());
    const qint64 open = f.callWithOpenRow(2, HistoryTable::Received);
    QVERIFY(open > 0);
    // Cleared only after the row has been opened, since opening it needs the database named in
    // this box.
    f.ui().Edit1->clear();
    // A known line in the file shows whether refusing leaves it alone: it still reads 999 then,
    // and 2001 after an answer.
    writeBytes(f.paths.callerNumberFile(), "999\r\n");
    // The engine reports the caller's connection while his call rings.
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:2001@pbx"), QString(), 9, 4);
    // Log and operation count are taken after the connection event, so whatever that event caused
    // is not blamed on the incoming call.
    const QStringList log = f.logLines();
    const int before = f.engine->calls.size();
    whenShown(QStringLiteral("sip:2001@pbx"), [how](TIncomingCallForm* dialog) { answer(dialog, how); });
    emit f.engine->OnIncomingCall(QStringLiteral("sip:2001@pbx"), 4);

    // Answering switches to the call's line; refusing ends that call alone, without leaving the line shown.
    const QStringList expected = answered ? QStringList{QStringLiteral("SetCurrentLine(4)"), QStringLiteral("AnswerCall")}
                                          : QStringList{QStringLiteral("HangUp(9)")};
    // The 9 in HangUp(9) is the connection id reported above, not the line, which is 4. A call on
    // a line that is not shown is ended by its connection, so no SetCurrentLine comes first.
    QCOMPARE(operationsSince(f, before), expected);
    QCOMPARE(fileBytes(f.paths.callerNumberFile()), answered ? QByteArray("2001\r\n") : QByteArray("999\r\n"));
    // Without a server box there is no history row and no recording.
    QCOMPARE(f.form().Calls().currentReceivedCallId(), open);
    QCOMPARE(f.logLines(), log);
    QVERIFY(f.boxes.isEmpty());
    QVERIFY(!f.form().IncomingCalls().IncomingForm());
    QCOMPARE(dialogsAlive(), 0);
}

// The expected bytes are the address's digits up to its first blank, followed by CR LF. An address
// without such digits still gives a line, an empty one.
void TestIncomingCall::callerNumberFile_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("user number") << QStringLiteral("sip:2001@pbx.example") << QByteArray("2001\r\n");
    // 2001 from the user part and 192, 168, 0 and 7 from the host run together as 200119216807.
    QTest::addRow("host digits") << QStringLiteral("sip:2001@192.168.0.7")
                                 << QByteArray("20011921680"
                                               "7\r\n");
    // The blank after Maria ends the scan before any digit is met, so the 2001 further on is not
    // used.
    QTest::addRow("display name first") << QStringLiteral("Maria <sip:2001@pbx>") << QByteArray("\r\n");
    QTest::addRow("display name of digits") << QStringLiteral("2001 <sip:2001@pbx>") << QByteArray("2001\r\n");
    QTest::addRow("no digits") << QStringLiteral("sip:maria@pbx") << QByteArray("\r\n");
    QTest::addRow("empty address") << QString() << QByteArray("\r\n");
    // The CR and LF inside the address are dropped, so a caller's address cannot add a second line
    // to the file.
    QTest::addRow("control characters") << QStringLiteral("sip:20\r\n01\x01@pbx") << QByteArray("2001\r\n");
    // Four characters of "sip:" and 496 fives make 500; all the fives must reach the file.
    QTest::addRow("500 characters") << QStringLiteral("sip:") + QString(496, QLatin1Char('5'))
                                    << QByteArray(496, '5') + "\r\n";
    // The blank comes before the 12, so the line stays empty.
    QTest::addRow("non-Latin text") << QString::fromUtf8("sip:\xe4\xb8\xad 12") << QByteArray("\r\n");
}

void TestIncomingCall::callerNumberFile()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, bytes);
    WindowFixture f;
    // Longer than most of the new lines, so text left behind by writing over the file without
    // truncating it would show in the comparison.
    writeBytes(f.paths.callerNumberFile(), "stale line that is longer\r\n");
    whenShown(address, [](TIncomingCallForm* dialog) { dialog->YesButton->click(); });
    emit f.engine->OnIncomingCall(address, 1);
    // The address does not decide whether the call is answered: even one that is empty or has no
    // digits ends in AnswerCall.
    QCOMPARE(f.engine->calls.constLast(), QStringLiteral("AnswerCall"));
    QCOMPARE(fileBytes(f.paths.callerNumberFile()), bytes);
}

// The garbage column only matters together with withFile, which must be true in that row because
// the test expects IsRinging() to equal withFile.
void TestIncomingCall::ringOnlyWhileShownAndWithFile_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("garbage");
    QTest::addRow("ring file, answered") << true << true << false;
    QTest::addRow("ring file, refused") << true << false << false;
    QTest::addRow("no ring file") << false << true << false;
    // A file that is no sound at all: the dialog works as usual.
    QTest::addRow("ring file not a WAV") << true << true << true;
}

// Reads the ringing state twice inside the callback, before and straight after the click. The ring
// must have stopped by the time the click returns, not only when the handler destroys the dialog.
void TestIncomingCall::ringOnlyWhileShownAndWithFile()
{
    QFETCH(bool, withFile);
    QFETCH(bool, answered);
    QFETCH(bool, garbage);
    WindowFixture f;
    if (garbage)
        writeBytes(f.paths.ringFile(), QByteArray(300, '\x7f'));
    else if (withFile)
        writeRingFile(f.paths.ringFile());
    else
        QVERIFY(QFile::remove(f.paths.ringFile())); // start-up put the shipped ring there; the operator removed it
    // Both start at the opposite of the expected value, so the test fails if the callback never
    // runs.
    bool ringingWhileShown = !withFile, ringingAfterClick = true;
    whenShown(QStringLiteral("sip:1@h"), [&](TIncomingCallForm* dialog) {
        ringingWhileShown = dialog->IsRinging();
        if (answered)
            dialog->YesButton->click();
        else
            dialog->NoButton->click();
        ringingAfterClick = dialog->IsRinging();
    });
    emit f.engine->OnIncomingCall(QStringLiteral("sip:1@h"), 1);
    // For the file that is no sound this expects true as well: IsRinging() goes by the ring file
    // being there, not by whether it can be played.
    QCOMPARE(ringingWhileShown, withFile);
    QVERIFY(!ringingAfterClick);
    QCOMPARE(dialogsAlive(), 0);
    QCOMPARE(f.engine->calls.constLast(), answered ? QStringLiteral("AnswerCall") : QStringLiteral("RejectCall"));
}

void TestIncomingCall::ringDeviceFromConfiguration_data()
{
    QTest::addColumn<QString>("ringDevice");
    QTest::addColumn<QString>("playbackDevice");
    QTest::addColumn<QString>("expected");
    QTest::addRow("RingDevice wins over the calls' output") << "Speakers"
                                                            << "Headset"
                                                            << "Speakers";
    QTest::addRow("no RingDevice: the calls' output") << ""
                                                      << "Speakers"
                                                      << "Speakers";
    QTest::addRow("neither: the server's default") << ""
                                                   << ""
                                                   << "";
    // The names are compared after trimming: two blanks before and one after "Speakers" do not
    // reach the dialog.
    QTest::addRow("blanks around the names") << "  Speakers "
                                             << " Headset"
                                             << "Speakers";
    // Trimming has to come before the choice between the two settings. Three blanks then count as
    // no RingDevice and "Headset" is taken; tested untrimmed, they would win as a name.
    QTest::addRow("RingDevice of blanks alone") << "   "
                                                << "Headset"
                                                << "Headset";
}

// Which output each popup is told to ring on; which device that name is, is the sound test's (tests/sound).
void TestIncomingCall::ringDeviceFromConfiguration()
{
    QFETCH(QString, ringDevice);
    QFETCH(QString, playbackDevice);
    QFETCH(QString, expected);
    WindowFixture::Options options;
    // The settings are handed over with the options, before the fixture is built, so they are not
    // a change made to a running window. The lambda refers to the fetched values, which outlive
    // the construction below.
    options.prepareEngine = [&](ScriptedKestPhone& engine) {
        engine.config.values.insert(QStringLiteral("RingDevice"), ringDevice);
        engine.config.values.insert(QStringLiteral("ActivePlaybackDevice"), playbackDevice);
    };
    WindowFixture f(options);
    // This start value tells a dialog that never appeared from one that was given an empty device
    // name, which a row above expects.
    QString told = QStringLiteral("<no dialog>");
    whenShown(QStringLiteral("sip:1@h"), [&](TIncomingCallForm* dialog) {
        told = dialog->RingDevice();
        dialog->YesButton->click();
    });
    emit f.engine->OnIncomingCall(QStringLiteral("sip:1@h"), 1);
    QCOMPARE(told, expected);
}

// The operator's pick in "Audio" reaches the next ring without a restart, when no RingDevice is set.
void TestIncomingCall::ringDeviceFollowsTheSettingsDialog()
{
    // Takes one call, changes the device in the settings dialog, then takes a second call in the
    // same window. RingDevice is left unset, since it would win over the playback device and hide
    // the change.
    WindowFixture::Options options;
    options.prepareEngine = [](ScriptedKestPhone& engine) {
        // Both names are offered as devices, so that the settings dialog has "Speakers" to select.
        engine.config.playbackDevices = {QStringLiteral("Headset"), QStringLiteral("Speakers")};
        engine.config.values.insert(QStringLiteral("ActivePlaybackDevice"), QStringLiteral("Headset"));
    };
    WindowFixture f(options);
    // Runs one whole call and returns the device its dialog was given. The emit returns only after
    // the dialog has been refused, so the reference to the local variable stays valid while the
    // callback runs.
    auto ringDeviceOfNextCall = [&f] {
        QString told = QStringLiteral("<no dialog>");
        whenShown(QStringLiteral("sip:1@h"), [&](TIncomingCallForm* dialog) {
            told = dialog->RingDevice();
            dialog->NoButton->click();
        });
        emit f.engine->OnIncomingCall(QStringLiteral("sip:1@h"), 1);
        return told;
    };
    QCOMPARE(ringDeviceOfNextCall(), QStringLiteral("Headset"));

    // The callback holds its own share of the flag, which therefore stays alive however late the
    // callback runs.
    auto shown = std::make_shared<bool>(false);
    // Registered before the menu action is triggered, because the settings dialog is modal and the
    // trigger returns only after it has closed.
    onNextModal<TSettingsForm>([shown](TSettingsForm* form) {
        *shown = true;
        form->findChild<QComboBox*>(QStringLiteral("SoundDeviceComboBox"))->setCurrentText(QStringLiteral("Speakers"));
        form->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    });
    f.ui().SettingsMenu->trigger();
    QVERIFY(*shown);
    // Checks the stored setting first, so a failure here points to the settings dialog and one on
    // the next line to the ring.
    QCOMPARE(f.engine->config.ActivePlaybackDevice(), QStringLiteral("Speakers"));
    QCOMPARE(ringDeviceOfNextCall(), QStringLiteral("Speakers"));
    QVERIFY(f.boxes.isEmpty());
}

// A connection of the shown line going away closes the dialog, which counts as refused; other lines' connections
// and unknown ids leave it open.
void TestIncomingCall::clearedConnectionClosesDialog()
{
    WindowFixture f;
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:2001@pbx"), QString(), 7, 1);
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:3001@pbx"), QString(), 8, 2);
    writeBytes(f.paths.callerNumberFile(), "999\r\n");
    const int before = f.engine->calls.size();
    bool openAfterOthers = false, closedAfterOwn = false;
    whenShown(QStringLiteral("sip:2001@pbx"), [&](TIncomingCallForm* dialog) {
        emit f.engine->OnClearedConnection(8, 2);
        emit f.engine->OnClearedConnection(99, 1);
        openAfterOthers = dialog->isVisible();
        emit f.engine->OnClearedConnection(7, 1);
        closedAfterOwn = !dialog->isVisible();
    });
    emit f.engine->OnIncomingCall(QStringLiteral("sip:2001@pbx"), 1);
    QVERIFY(openAfterOthers);
    QVERIFY(closedAfterOwn);
    // On the shown line a caller's leaving is handled like a click on "Não": the line is selected
    // and RejectCall follows. The number file keeps its 999.
    QCOMPARE(operationsSince(f, before),
             (QStringList{QStringLiteral("SetCurrentLine(1)"), QStringLiteral("RejectCall")}));
    QCOMPARE(fileBytes(f.paths.callerNumberFile()), QByteArray("999\r\n"));
    QCOMPARE(f.ui().ConnectionsListBox->count(), 0);
    QVERIFY(!f.form().IncomingCalls().IncomingForm());
    QCOMPARE(dialogsAlive(), 0);
    // With no dialog left, a further clearing has nothing to close.
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:4001@pbx"), QString(), 9, 1);
    emit f.engine->OnClearedConnection(9, 1);
    QVERIFY(f.boxes.isEmpty());
}

// The usual case in a busy office: the operator talks on line 1, a second call rings on line 2 and that caller
// gives up before anyone answers.
void TestIncomingCall::callerLeavingLineNotShownClosesItsDialog()
{
    WindowFixture f;
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:2001@pbx"), QString(), 7, 1);
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:3001@pbx"), QString(), 8, 2);
    QCOMPARE(f.form().Calls().currentLineId(), 1);
    const int before = f.engine->calls.size();
    bool closed = false;
    // Handed to whenShown along with the callback; the test requires it to be still false once the
    // call has been handled.
    auto missed = std::make_shared<bool>(false);
    whenShown(
        QStringLiteral("sip:3001@pbx"),
        [&](TIncomingCallForm* dialog) {
            emit f.engine->OnClearedConnection(8, 2);
            closed = !dialog->isVisible();
            // If the dialog wrongly stayed open, the emit below would never return. Refusing it
            // here turns a hang into a failed check on closed.
            if (!closed)
                dialog->NoButton->click();
        },
        missed);
    emit f.engine->OnIncomingCall(QStringLiteral("sip:3001@pbx"), 2);
    QVERIFY(!*missed);
    QVERIFY(closed);
    // The caller is gone, so there is nothing to refuse; and the call on the shown line is neither held by a line
    // switch nor touched otherwise.
    QCOMPARE(operationsSince(f, before), QStringList());
    QCOMPARE(f.form().Calls().currentLineId(), 1);
    QCOMPARE(f.ui().ConnectionsListBox->count(), 1);
    QCOMPARE(dialogsAlive(), 0);
    QVERIFY(f.boxes.isEmpty());
}

// The file column follows from the order in which the handlers finish. Nothing writes the file
// beforehand, so with both calls refused it does not exist and fileBytes gives its marker.
void TestIncomingCall::nestedSecondCall_data()
{
    QTest::addColumn<bool>("answerFirst");
    QTest::addColumn<bool>("answerSecond");
    QTest::addColumn<QByteArray>("callerFile");
    QTest::addRow("first refused, second answered") << false << true << QByteArray("200\r\n");
    QTest::addRow("first answered, second refused") << true << false << QByteArray("100\r\n");
    // The second handler finishes first, so the first call's number is written last.
    QTest::addRow("both answered") << true << true << QByteArray("100\r\n");
    QTest::addRow("both refused") << false << false << QByteArray("<absent>");
}

// The second call arrives while the first dialog waits: it gets its own dialog on top, and each handler acts on
// its own dialog's result on its own line.
void TestIncomingCall::nestedSecondCall()
{
    // The handlers nest: the outer emit waits in the first dialog, whose callback emits the second
    // call, and that emit waits in the second dialog. The second handler thus finishes completely
    // before the first dialog is answered, which fixes the order of the operations expected below.
    QFETCH(bool, answerFirst);
    QFETCH(bool, answerSecond);
    QFETCH(QByteArray, callerFile);
    WindowFixture f;
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:100@a"), QString(), 7, 1);
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:200@b"), QString(), 8, 2);
    const int before = f.engine->calls.size();
    bool firstDesignated = false, secondDesignated = false, firstDesignatedAgain = false, bothShown = false;
    auto missed = std::make_shared<bool>(false);
    whenShown(
        QStringLiteral("sip:100@a"),
        [&](TIncomingCallForm* first) {
            firstDesignated = f.form().IncomingCalls().IncomingForm() == first;
            // The second callback has to be registered inside the first one and before the inner
            // emit, which blocks until the second dialog closes.
            whenShown(
                QStringLiteral("sip:200@b"),
                [&, first](TIncomingCallForm* second) {
                    secondDesignated = f.form().IncomingCalls().IncomingForm() == second;
                    bothShown = first->isVisible() && second->isVisible() && second != first;
                    answerSecond ? second->YesButton->click() : second->NoButton->click();
                },
                missed);
            emit f.engine->OnIncomingCall(QStringLiteral("sip:200@b"), 2);
            // After the second dialog has gone, IncomingForm() must point to the first again and
            // not be null, or a caller leaving now would not find his dialog.
            firstDesignatedAgain = f.form().IncomingCalls().IncomingForm() == first && first->isVisible();
            answerFirst ? first->YesButton->click() : first->NoButton->click();
        },
        missed);
    emit f.engine->OnIncomingCall(QStringLiteral("sip:100@a"), 1);

    QVERIFY(!*missed);
    QVERIFY(firstDesignated);
    QVERIFY(secondDesignated);
    QVERIFY(bothShown);
    QVERIFY(firstDesignatedAgain);
    // Line 1 is the line shown: its call is refused through the engine's current line. The second call, on line 2,
    // is refused by its own connection, so the shown line stays.
    QStringList expected = answerSecond ? QStringList{QStringLiteral("SetCurrentLine(2)"), QStringLiteral("AnswerCall")}
                                        : QStringList{QStringLiteral("HangUp(8)")};
    // The first call's operations come last. With the first refused and the second answered, the
    // whole list is SetCurrentLine(2), AnswerCall, SetCurrentLine(1), RejectCall.
    expected << QStringLiteral("SetCurrentLine(1)") << (answerFirst ? QStringLiteral("AnswerCall") : QStringLiteral("RejectCall"));
    QCOMPARE(operationsSince(f, before), expected);
    QCOMPARE(fileBytes(f.paths.callerNumberFile()), callerFile);
    QVERIFY(!f.form().IncomingCalls().IncomingForm());
    QCOMPARE(dialogsAlive(), 0);
    QVERIFY(f.boxes.isEmpty());
}

// A caller gives up while two dialogs are up, the second (on the shown line) on top of the first (on a line not
// shown): only his dialog closes, at once, and the other waits on for its own answer (which here is "Sim").
void TestIncomingCall::callerLeavingDuringNestedDialogs_data()
{
    QTest::addColumn<bool>("olderLeaves");
    QTest::addColumn<QStringList>("operations");
    QTest::addColumn<QByteArray>("callerFile");
    QTest::addRow("newer caller leaves") << false
                                         << QStringList{QStringLiteral("SetCurrentLine(1)"),
                                                        QStringLiteral("RejectCall"),
                                                        QStringLiteral("SetCurrentLine(2)"),
                                                        QStringLiteral("AnswerCall")}
                                         << QByteArray("100\r\n");
    // The older caller, on line 2, is gone: there is nothing left to refuse there.
    QTest::addRow("older caller leaves") << true
                                         << QStringList{QStringLiteral("SetCurrentLine(1)"),
                                                        QStringLiteral("AnswerCall")}
                                         << QByteArray("200\r\n");
}

void TestIncomingCall::callerLeavingDuringNestedDialogs()
{
    QFETCH(bool, olderLeaves);
    QFETCH(QStringList, operations);
    QFETCH(QByteArray, callerFile);
    WindowFixture f;
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:100@a"), QString(), 7, 2);
    emit f.engine->OnEstablishedConnection(QStringLiteral("sip:200@b"), QString(), 8, 1);
    const int before = f.engine->calls.size();
    bool firstShown = false, secondShown = false;
    auto missed = std::make_shared<bool>(false);
    whenShown(
        QStringLiteral("sip:100@a"),
        [&](TIncomingCallForm* first) {
            whenShown(
                QStringLiteral("sip:200@b"),
                [&, first](TIncomingCallForm* second) {
                    if (olderLeaves)
                        emit f.engine->OnClearedConnection(7, 2);
                    else
                        emit f.engine->OnClearedConnection(8, 1);
                    // Both states are read before either handler has returned. The older dialog
                    // must therefore vanish at once, although its handler can go on only after the
                    // newer dialog's wait, nested inside it, has ended.
                    firstShown = first->isVisible();
                    secondShown = second->isVisible();
                    // The one that stays is answered; one that wrongly stayed open is refused.
                    if (secondShown)
                        (olderLeaves ? second->YesButton : second->NoButton)->click();
                },
                missed);
            emit f.engine->OnIncomingCall(QStringLiteral("sip:200@b"), 1);
            // When the newer caller left, the first dialog is still open and is answered here.
            // When the older one left it should be closed already; if not, it is refused, which
            // keeps the outer emit from waiting forever and shows up in the operations.
            if (first->isVisible())
                (olderLeaves ? first->NoButton : first->YesButton)->click();
        },
        missed);
    emit f.engine->OnIncomingCall(QStringLiteral("sip:100@a"), 2);
    QVERIFY(!*missed);
    QCOMPARE(firstShown, !olderLeaves);
    QCOMPARE(secondShown, olderLeaves);
    QCOMPARE(operationsSince(f, before), operations);
    QCOMPARE(fileBytes(f.paths.callerNumberFile()), callerFile);
    QVERIFY(!f.form().IncomingCalls().IncomingForm());
    QCOMPARE(dialogsAlive(), 0);
    QVERIFY(f.boxes.isEmpty());
}

// No callback is registered, since no dialog may appear: with automatic answering on, both emits
// return at once and leave operations, log and number file untouched.
void TestIncomingCall::autoAnswerSkipsEverything()
{
    WindowFixture::Options options;
    options.prepareEngine = [](ScriptedKestPhone& engine) {
        engine.config.values[QStringLiteral("AutoAnswerEnabled")] = 1;
    };
    WindowFixture f(options);
    QVERIFY(f.form().Calls().isAutoAnswerEnabled());
    // A filled server box rules out the other reason for having no history row, so the skipped
    // step is due to automatic answering.
    f.ui().Edit1->setText(QStringLiteral("server"));
    const QStringList calls = f.engine->calls;
    const QStringList log = f.logLines();
    emit f.engine->OnIncomingCall(QStringLiteral("sip:2001@pbx"), 2);
    emit f.engine->OnIncomingCall(QStringLiteral("sip:2002@pbx"), 9);
    QCOMPARE(f.engine->calls, calls);
    QCOMPARE(f.logLines(), log);
    QCOMPARE(dialogsAlive(), 0);
    QVERIFY(!QFile::exists(f.paths.callerNumberFile()));
    QCOMPARE(f.form().Calls().currentReceivedCallId(), 0);
    QVERIFY(f.boxes.isEmpty());
}

// The database cannot be reached: the call stays answered, the error reaches the operator
// once, the marker keeps its value, the caller-number file is written, the call is recorded under a provisional
// name while its row waits on the workstation, and the dialog is gone all the same.
void TestIncomingCall::failingHistoryStepStillFreesDialog()
{
    WindowFixture f(WindowFixture::onEmbeddedDatabase());
    const qint64 open = f.callWithOpenRow(3, HistoryTable::Received);
    QVERIFY(open > 0);
    f.databaseGoesAway();
    writeBytes(f.paths.callerNumberFile(), "999\r\n");
    const int before = f.engine->calls.size();
    whenShown(QStringLiteral("sip:2001@pbx"), [](TIncomingCallForm* dialog) { dialog->YesButton->click(); });
    emit f.engine->OnIncomingCall(QStringLiteral("sip:2001@pbx"), 1);
    const QString pending = f.form().Calls().GetLine(1).PendingRowId;
    QVERIFY(!pending.isEmpty());
    QCOMPARE(operationsSince(f, before),
             (QStringList{QStringLiteral("SetCurrentLine(1)"), QStringLiteral("AnswerCall"),
                          QStringLiteral("StartRecording(1,%1)").arg(f.paths.pendingRecordingBase(pending))}));
    // Exactly one error text, although the call is still answered, noted in the number file and
    // recorded.
    QCOMPARE(f.errorTexts().size(), 1);
    QCOMPARE(f.form().Calls().currentReceivedCallId(), open);
    QCOMPARE(fileBytes(f.paths.callerNumberFile()), QByteArray("2001\r\n"));
    QVERIFY(!f.form().IncomingCalls().IncomingForm());
    QCOMPARE(dialogsAlive(), 0);

    // The next call gets a dialog of its own and is handled as usual.
    f.ui().Edit1->clear();
    // The server box is empty by now, so this second call needs no database and shows only that
    // the failure left the dialog handling in working order.
    whenShown(QStringLiteral("sip:3001@pbx"), [](TIncomingCallForm* dialog) { dialog->YesButton->click(); });
    emit f.engine->OnIncomingCall(QStringLiteral("sip:3001@pbx"), 2);
    QCOMPARE(fileBytes(f.paths.callerNumberFile()), QByteArray("3001\r\n"));
    QCOMPARE(dialogsAlive(), 0);
}

// Creates the QApplication that the windows and dialogs of these tests need.
QTEST_MAIN(TestIncomingCall)
#include "tst_incoming_call.moc"
