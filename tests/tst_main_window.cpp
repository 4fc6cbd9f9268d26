/*
 * Runs the softphone's main window against a scripted engine that records its calls as text, and
 * compares those records with the status log, the collected error boxes and the state of the
 * widgets. Each test builds its own WindowFixture, and building it runs the whole start-up, so
 * whatever must be different at start (engine results, files in the folder) is passed in as
 * options and cannot be set later. After that a test clicks widgets, triggers menu actions or
 * emits engine signals, then reads the results through the fixture. No state passes from one test
 * to the next.
 */
#include "tests/support/WindowFixture.h"

#include "app/AppIcon.h"
#include "app/TrayIcon.h"
#include "app/VontelApplication.h"
#include "core/LocalFiles.h"
#include "data/TContactsQuery.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryTab.h"
#include "widgets/MessageBoxes.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test: it fills the table for the slot of the same name, which then runs once for each
// row.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void firstStartStoresConfigWithPort5060();
    void loadedConfigIsNotStoredAgain();
    void startupCreatesFolders();
    void missingTopFolderIsCreatedWhole();
    void administratorFilesStayAsTheyWere_data();
    void administratorFilesStayAsTheyWere();
    void missingEngineShowsOneErrorAndStaysSafe();
    void failingInitializeIsSilent();
    void failingApplyLeavesThePhoneUsable();
    void windowAfterStartup();
    void expandCollapse_data();
    void expandCollapse();
    void closingMinimizes();
    void exitCommandCloses();
    void callCompletedHook_data();
    void callCompletedHook();
    void appendStatusLineNeverHooks();
    void newestLineShownUnselected();
    void statusEventsAreLogged();
    void restartInitializesAgain();
    void enterInAddressBoxPressesCallButton();
    void configurationNoticesAreLogged();
    void enterOnMuteBoxPressesCallButton();
    void captionsAreExactlyTheirOwn();
    void handlerErrorReachesErrorDisplay();
    void serverNameReadAtStartup();
    void handedAddressIsDialled_data();
    void handedAddressIsDialled();
    void bringToFrontRestoresMinimized();
    void captionsFitInTahoma();
    void windowIconIsTheLauncherIcon();
    void trayMenuShowsAndExits();
};

void TestMainWindow::firstStartStoresConfigWithPort5060()
{
    // A load result of 0 takes the start-up down its first-start path, where the port is set and
    // the configuration is stored. The scripting function has to run before the form loads its
    // configuration, so it goes in through the options.
    WindowFixture f({true, false, [](ScriptedKestPhone& e) { e.config.loadResult = 0; }, {}});
    const QString file = f.paths.configFile();
    // The port must be set between the load and the store: the other way round, the file written
    // on the first start would lack 5060. Comparing the first three calls as one list also proves
    // that nothing comes between them.
    const QStringList expected = {
        QStringLiteral("Config.Load(%1)").arg(file),
        QStringLiteral("Config.SetListenPort(5060)"),
        QStringLiteral("Config.Store(%1)").arg(file),
    };
    QCOMPARE(f.engine->calls.mid(0, 3), expected);
    QCOMPARE(f.engine->config.ListenPort(), 5060);
    // indexOf gives -1 for a missing call. If ApplyConfig were never called, apply would be -1 and
    // the first comparison would fail, as no index is below -1. If Initialize were missing, the
    // second would fail in the same way.
    const int apply = f.engine->calls.indexOf(QStringLiteral("ApplyConfig"));
    const int init = f.engine->calls.indexOf(QStringLiteral("Initialize"));
    QVERIFY(f.engine->calls.indexOf(QRegularExpression(QStringLiteral("^Config.SetRemoteVideoWindow"))) < apply);
    QVERIFY(apply < init);
    // value(0) gives an empty string when the log is empty, so the test fails with a message,
    // where indexing would stop the program.
    QCOMPARE(f.logLines().value(0), QStringLiteral("Inicializando..."));
    QVERIFY(f.boxes.isEmpty());
}

void TestMainWindow::loadedConfigIsNotStoredAgain()
{
    // With the default options the load succeeds. The counts of zero are the counterpart of the
    // first start: a configuration that was read is neither given the default port nor written
    // back over the user's file.
    WindowFixture f;
    QCOMPARE(f.engine->count(QStringLiteral("Config.Store")), 0);
    QCOMPARE(f.engine->count(QStringLiteral("Config.SetListenPort")), 0);
    QVERIFY(f.form().StartupCompleted());
}

void TestMainWindow::startupCreatesFolders()
{
    // The default fixture already has the top folder, so this covers only the two folders that the
    // start-up itself adds. The next test takes the top folder away as well.
    WindowFixture f;
    QVERIFY(QFileInfo(f.paths.vontelFolder()).isDir());
    QVERIFY(QFileInfo(f.paths.entranteFolder()).isDir());
}

// An installed program's first start: the whole fixed tree is made, so the first answered call can write the
// caller-number file.
void TestMainWindow::missingTopFolderIsCreatedWhole()
{
    // The first flag set to false leaves out the top folder, so the start-up has to make the whole
    // path from nothing.
    WindowFixture f({false, false, {}, {}});
    QVERIFY(QFileInfo(f.paths.vontelFolder()).isDir());
    QVERIFY(QFileInfo(f.paths.entranteFolder()).isDir());
    QVERIFY(f.form().StartupCompleted());
    QVERIFY(f.boxes.isEmpty());
    // The embedded default is made before the server name is read, so the first start is connected to it.
    const QString db = f.paths.vontelFolder() + QStringLiteral("/contatos.db");
    // The checks follow the database path through the start-up: the file is made, its path is
    // written as the first line of the server-name file, that line is shown in the box, and the
    // connection and the query are then open on it.
    QVERIFY(QFileInfo(db).isFile());
    QCOMPARE(LocalFiles::readFirstLine(f.paths.serverNameFile()), db);
    QCOMPARE(f.ui().Edit1->text(), db);
    QVERIFY(f.form().UniConnection1().isConnected());
    QVERIFY(f.form().UniQuery1().isOpen());
    QVERIFY(QFileInfo(f.paths.ringFile()).size() > 44);
}

// An administrator's server-name file or database.ini is never rewritten, and no database is made beside them.
void TestMainWindow::administratorFilesStayAsTheyWere_data()
{
    // The content is kept as bytes, not as a string, so that the later comparison also catches a
    // changed line ending.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("serverBox");
    // The box shows the first line without its line end: "db.example\r\n" gives "db.example".
    QTest::newRow("server name") << QStringLiteral("contatos.srv") << QByteArray("db.example\r\n")
                                 << QStringLiteral("db.example");
    // With only a database.ini there is no server name to show, so the box stays empty.
    QTest::newRow("postgresql") << QStringLiteral("database.ini")
                                << QByteArray("[Database]\nDriver=postgresql\nDatabasePassword=x\n") << QString();
}

void TestMainWindow::administratorFilesStayAsTheyWere()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, serverBox);
    WindowFixture::Options options;
    // The postgresql row later demands that no server-name file exists, so the fixture must not
    // put one there itself.
    options.emptyServerName = false;
    // The lambda runs while the fixture is being built, when file and content are still alive, so
    // capturing by reference is enough. It returns nothing because QVERIFY leaves by a bare
    // return: a failure inside it ends the lambda and marks the test as failed, but does not end
    // the test function.
    options.prepareFolder = [&](const VontelPaths& p) {
        QFile out(p.topFolder() + QLatin1Char('/') + file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    };
    WindowFixture f(options);
    QCOMPARE(f.ui().Edit1->text(), serverBox);
    QFile in(f.paths.topFolder() + QLatin1Char('/') + file);
    // The file is opened without the Text flag, which would drop the carriage return and make the
    // untouched "\r\n" content look changed.
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), content);
    // Picks the file that this row did not provide. For contatos.srv that is database.ini and for
    // database.ini the server-name file: the start-up must not add the missing one beside the
    // administrator's.
    const QString other = file == QStringLiteral("contatos.srv") ? f.paths.databaseIniFile() : f.paths.serverNameFile();
    QVERIFY(!QFile::exists(other));
    QVERIFY(!QFile::exists(f.paths.vontelFolder() + QStringLiteral("/contatos.db")));
    // Leaving the administrator's files alone does not cut the start-up short: the ring file and
    // the folder are made all the same.
    QVERIFY(QFile::exists(f.paths.ringFile()));
    QVERIFY(QFileInfo(f.paths.entranteFolder()).isDir());
}

void TestMainWindow::missingEngineShowsOneErrorAndStaysSafe()
{
    // The second flag set to true starts the form without an engine. The start-up then reports one
    // error and never counts as completed.
    WindowFixture f({true, true, {}, {}});
    QCOMPARE(f.errorTexts(), QStringList{QStringLiteral("O motor SIP não está disponível.")});
    QVERIFY(!f.form().StartupCompleted());
    f.window->show();
    // The search is recursive and by type, so it also finds the buttons on the tab pages and needs
    // no change when a button is added.
    const auto buttons = f.window->findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        QTest::mouseClick(button, Qt::LeftButton);
    // A disabled action ignores trigger() and a disabled button ignores clicks. The test therefore
    // holds whether the form disables a control or its handler returns early.
    for (QAction* action : {f.ui().SettingsMenu, f.ui().Reinicializao1})
        action->trigger();
    // An address is filled in first, so that Enter has something to dial and does not end early on
    // an empty box.
    f.ui().AddressComboBox->setEditText(QStringLiteral("100"));
    QTest::keyClick(f.ui().AddressComboBox, Qt::Key_Return);
    // The one box is still that of the start-up: none of the clicks, commands or keys above added
    // a second error.
    QCOMPARE(f.boxes.size(), 1);
}

void TestMainWindow::failingInitializeIsSilent()
{
    // A failing Initialize is not treated as a failed start: no box is shown, the six lines exist
    // and the start-up counts as completed. Compare the refused configuration in the next test,
    // which does show a box.
    WindowFixture f({true, false, [](ScriptedKestPhone& e) { e.failInitialize = true; }, {}});
    QVERIFY(f.boxes.isEmpty());
    QVERIFY(f.form().StartupCompleted());
    QCOMPARE(int(f.form().Calls().lines().size()), 6);
}

// A configuration the engine refuses at start-up (a SIP port another program holds) is shown once, and the phone
// comes up whole: "Configuração" can choose another port and "Reinicialização" tries again.
void TestMainWindow::failingApplyLeavesThePhoneUsable()
{
    WindowFixture f({true, false, [](ScriptedKestPhone& e) { e.failApplyConfig = true; }, {}});
    QCOMPARE(f.errorTexts(), QStringList{QStringLiteral("Falha ao aplicar a configuração.")});
    // Box and log carry the same message, but the log line has no full stop. Both are compared
    // exactly, so a change to one text must not be copied blindly to the other.
    QCOMPARE(f.logLines(), (QStringList{QStringLiteral("Inicializando..."), QStringLiteral("Falha ao aplicar a configuração")}));
    // After a refused configuration the start-up does not go on to Initialize, yet it still builds
    // the six lines and enables the controls.
    QCOMPARE(f.engine->count(QStringLiteral("Initialize")), 0);
    QCOMPARE(int(f.form().Calls().lines().size()), 6);
    QVERIFY(f.form().StartupCompleted());
    QVERIFY(f.ui().StartCallBtn->isEnabled());
    QVERIFY(f.ui().SettingsMenu->isEnabled());
    QVERIFY(f.ui().Reinicializao1->isEnabled());
    // The count was 0 before this, so the single Initialize comes from the restart command alone.
    f.ui().Reinicializao1->trigger();
    QCOMPARE(f.engine->count(QStringLiteral("Initialize")), 1);
}

void TestMainWindow::windowAfterStartup()
{
    WindowFixture f;
    TSipPhoneForm& w = f.form();
    QCOMPARE(w.windowTitle(), QStringLiteral("SOFTPHONE - 1.0.0.5"));
    QCOMPARE(w.width(), 776);
    QCOMPARE(f.ui().buttonExpand->text(), QStringLiteral("<<"));
    // The button keeps 8 pixels to the right edge: 743 + 25 = 768 in a window 776 wide.
    QCOMPARE(f.ui().buttonExpand->geometry(), QRect(743, 472, 25, 17));
    QCOMPARE(f.ui().StartCallBtn->text(), QStringLiteral("Início"));
    QCOMPARE(f.ui().PageControl1->currentWidget(), f.ui().TabSheet1);
    QCOMPARE(int(w.Calls().lines().size()), 6);
    for (int n = 1; n <= 6; ++n) {
        QCOMPARE(w.Calls().lines()[n - 1].Id, n);
        QCOMPARE(w.LinePanel().GetLineButton(n)->font().bold(), n == 1);
    }
    QCOMPARE(w.Calls().currentLineId(), 1);
    QCOMPARE(f.engine->count(QStringLiteral("SetCurrentLine")), 0);
    // A child widget is never visible before its window is shown, so without this the checks for
    // hidden buttons would pass whatever the form did.
    w.show();
    // The casts give the list one element type, which the compiler cannot deduce from pointers to
    // different widget classes.
    for (QWidget* hidden : {static_cast<QWidget*>(f.ui().SendTextButton), static_cast<QWidget*>(f.ui().HoldButton),
                            static_cast<QWidget*>(f.ui().TransferButton), static_cast<QWidget*>(f.ui().JoinButton)})
        QVERIFY(!hidden->isVisible());
    QCOMPARE(f.ui().StartCallBtn->geometry(), QRect(336, 71, 57, 22));
    QCOMPARE(f.ui().StatusLogListBox->geometry(), QRect(8, 360, 385, 105));
    QCOMPARE(f.ui().PageControl1->geometry(), QRect(400, 11, 365, 455));
    // The window has a fixed size: no maximize button, and equal minimum and maximum sizes, so
    // that dragging its edge changes nothing either.
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.minimumSize(), w.maximumSize());
}

void TestMainWindow::expandCollapse_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("buttonLeft");
    // 404 and 405 are the two sides of the limit: a window of 404 grows to 776, and one just a
    // pixel wider shrinks to 404. The new width depends on the current width alone, not on a
    // remembered state.
    QTest::addRow("404 expands") << 404 << 776 << QStringLiteral("<<") << 743;
    QTest::addRow("405 collapses") << 405 << 404 << QStringLiteral(">>") << 371;
    QTest::addRow("776 collapses") << 776 << 404 << QStringLiteral(">>") << 371;
}

void TestMainWindow::expandCollapse()
{
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, caption);
    QFETCH(int, buttonLeft);
    WindowFixture f;
    // The window starts at 776, so the other widths have to be forced. This fixes both the minimum
    // and the maximum width, and the click must lift both to reach the new size.
    f.window->setFixedWidth(before);
    QTest::mouseClick(f.ui().buttonExpand, Qt::LeftButton);
    QCOMPARE(f.window->width(), after);
    QCOMPARE(f.ui().buttonExpand->text(), caption);
    // The button moves with the right edge and keeps its 8 pixels: 776 - 25 - 8 = 743 and 404 - 25
    // - 8 = 371. Its top stays at 472.
    QCOMPARE(f.ui().buttonExpand->x(), buttonLeft);
    QCOMPARE(f.ui().buttonExpand->y(), 472);
}

void TestMainWindow::closingMinimizes()
{
    WindowFixture f;
    f.window->show();
    // close() returns false when the window refuses the close event. The form minimizes itself
    // then, and Qt still counts a minimized window as visible.
    QVERIFY(!f.window->close());
    QVERIFY(f.window->isVisible());
    QVERIFY(f.window->isMinimized());
    // The minimize command ends in the same state as closing does, and neither of them sets the
    // exit request.
    f.ui().MinimizareManteremBackground1->trigger();
    QVERIFY(f.window->isVisible());
    QVERIFY(!f.form().isExitRequested());
}

void TestMainWindow::exitCommandCloses()
{
    WindowFixture f;
    f.window->show();
    // The exit command sets the exit request, and with it the window really goes away, where a
    // plain close would only minimize it.
    f.ui().FinalizareFecharaConexo1->trigger();
    QVERIFY(f.form().isExitRequested());
    QVERIFY(!f.window->isVisible());
}

void TestMainWindow::callCompletedHook_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hooks");
    // The hook looks for the exact words anywhere in the text. Case and the single blank both
    // count, so "call completed" and a text with two blanks are merely logged.
    QTest::addRow("exact") << QStringLiteral("Call completed") << true;
    QTest::addRow("in the middle") << QStringLiteral("Fim: Call completed. Linha: 2. Status: 0") << true;
    QTest::addRow("lower case") << QStringLiteral("call completed") << false;
    QTest::addRow("two blanks") << QStringLiteral("Call  completed") << false;
    QTest::addRow("empty line") << QString() << false;
}

void TestMainWindow::callCompletedHook()
{
    QFETCH(QString, text);
    QFETCH(bool, hooks);
    WindowFixture f(WindowFixture::onEmbeddedDatabase());
    // A row of an ended call still waits for its end time; only the hook tries it again, and with the database
    // still away that try fails: the error box shows the hook ran, and the line is then not appended.
    const qint64 waiting = f.rowWaitingForItsEnd();
    // Makes sure the row is really waiting; otherwise the hook would have nothing to try and the
    // missing box would prove nothing.
    QCOMPARE(f.form().Calls().receivedRowsToClose(), QList<qint64>{waiting});
    const QStringList before = f.logLines();
    emit f.engine->OnPhoneNotify(text);
    QCOMPARE(f.boxes.size(), hooks ? 1 : 0);
    // The empty text is logged too: that row expects the old lines plus one empty line.
    QCOMPARE(f.logLines(), hooks ? before : before + QStringList{text});
    // The engine ends each call's recordings with the call: logging never stops one.
    QCOMPARE(f.engine->count(QStringLiteral("StopRecording")), 0);
}

void TestMainWindow::appendStatusLineNeverHooks()
{
    WindowFixture f;
    // The text holds the very words that hook an engine notice, here inside a quoted name. Lines
    // added by AppendStatusLine skip the hook, so the words a caller puts in his name start
    // nothing.
    f.form().AppendStatusLine(QStringLiteral("\"Call completed\" Recebendo: sip:x@h"));
    QCOMPARE(f.engine->count(QStringLiteral("StopRecording")), 0);
    QCOMPARE(f.logLines().constLast(), QStringLiteral("\"Call completed\" Recebendo: sip:x@h"));
}

void TestMainWindow::newestLineShownUnselected()
{
    WindowFixture f;
    f.window->show();
    // The list is 105 pixels high, so 40 rows cannot fit and the newest one is in view only if the
    // form scrolls to it.
    for (int i = 0; i < 40; ++i)
        f.form().LogStatus(QStringLiteral("linha %1").arg(i));
    QListWidget* log = f.ui().StatusLogListBox;
    // Gives the form a selection to clear and moves the view up to an old row before the next line
    // arrives.
    log->setCurrentRow(3);
    f.form().LogStatus(QStringLiteral("nova"));
    QVERIFY(log->selectedItems().isEmpty());
    // visualItemRect is in viewport coordinates, and contains() needs the whole row inside, so a
    // row cut off at the bottom fails.
    const QRect last = log->visualItemRect(log->item(log->count() - 1));
    QVERIFY(log->viewport()->rect().contains(last));
}

void TestMainWindow::statusEventsAreLogged()
{
    // The last notice below does run the hook. With the database reachable and no row waiting it
    // finds nothing to do, so the line is logged and no box appears.
    WindowFixture f(WindowFixture::onEmbeddedDatabase());
    emit f.engine->OnInitialized(QStringLiteral("Motor iniciado"));
    emit f.engine->OnRegistered(QStringLiteral("Registrado"));
    emit f.engine->OnPhoneNotify(QStringLiteral("Aviso: Call completed"));
    // mid(1) leaves out the "Inicializando..." line of the start-up.
    QCOMPARE(f.logLines().mid(1), (QStringList{QStringLiteral("Motor iniciado"), QStringLiteral("Registrado"),
                                               QStringLiteral("Aviso: Call completed")}));
    QCOMPARE(f.engine->count(QStringLiteral("StopRecording")), 0);

    // A registration's message carries the registrar's reason text: it never runs the hook (which here would try
    // the waiting row and fail without a database).
    const qint64 waiting = f.rowWaitingForItsEnd();
    emit f.engine->OnRegistered(QStringLiteral("Registration failed: 403 Call completed"));
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(f.form().Calls().receivedRowsToClose(), QList<qint64>{waiting});
    QCOMPARE(f.logLines().constLast(), QStringLiteral("Registration failed: 403 Call completed"));
}

void TestMainWindow::restartInitializesAgain()
{
    WindowFixture f;
    // Set only after the start-up, so the first Initialize succeeds and the second, from the
    // restart, fails. Like a failure at start, it stays silent.
    f.engine->failInitialize = true;
    f.ui().Reinicializao1->trigger();
    QCOMPARE(f.engine->count(QStringLiteral("Initialize")), 2);
    QCOMPARE(f.logLines(), (QStringList{QStringLiteral("Inicializando..."), QStringLiteral("Inicializando...")}));
    // A restart initializes the engine again but does not read the configuration a second time.
    QCOMPARE(f.engine->count(QStringLiteral("Config.Load")), 1);
    QVERIFY(f.boxes.isEmpty());
}

void TestMainWindow::enterInAddressBoxPressesCallButton()
{
    WindowFixture f;
    f.window->show();
    f.window->activateWindow();
    // Keyboard focus exists only in an active window, and activation comes asynchronously from the
    // window system, so the test waits before it sets the focus.
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QSignalSpy clicked(f.ui().StartCallBtn, &QPushButton::clicked);
    f.ui().AddressComboBox->setFocus();
    f.ui().AddressComboBox->setEditText(QStringLiteral("100"));
    // In an editable combo box the typing goes to the inner line edit, so the key is sent there,
    // as it would be in use.
    QTest::keyClick(f.ui().AddressComboBox->lineEdit(), Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    // The dial adds the address once; the box itself inserts nothing.
    QVERIFY(f.ui().AddressComboBox->count() <= 1);
}

// Only a push button takes Enter: on a mute box it would toggle the mute unseen, so the call button takes it.
// What the configuration's load had to drop or reset reaches the status log at start-up, after "Inicializando...".
void TestMainWindow::configurationNoticesAreLogged()
{
    const QStringList notices{QStringLiteral("Configurações redefinidas: não foi possível ler /x/vontel.ini (vazio); "
                                             "o arquivo anterior foi guardado em /x/vontel.ini.bak"),
                              QStringLiteral("Configuração RegUser ignorada: mais de 255 caracteres")};
    // The notices must be in the engine before the configuration is loaded. They are captured by
    // reference, which is enough because the function runs while the fixture is being built.
    WindowFixture f({true, false, [&](ScriptedKestPhone& engine) { engine.config.notices = notices; }, {}});
    // The whole log is compared, so each notice must appear once, in the order given, and with
    // nothing after it.
    QCOMPARE(f.logLines(), QStringList{QStringLiteral("Inicializando...")} + notices);
    QVERIFY(f.boxes.isEmpty());
}

void TestMainWindow::enterOnMuteBoxPressesCallButton()
{
    WindowFixture f;
    f.window->show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QSignalSpy clicked(f.ui().StartCallBtn, &QPushButton::clicked);
    for (QCheckBox* box : {f.ui().SpeakerVolumeBox, f.ui().MicrophoneVolumeBox}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Return);
        // Both boxes start checked, so a box that is still checked did not take the key as a
        // toggle.
        QVERIFY(box->isChecked());
    }
    // One Enter on each of the two boxes gives two clicks, as the spy counts across the loop.
    QCOMPARE(clicked.count(), 2);
    // The two counts are added up because neither can be negative: a sum of 0 proves that no mute
    // command of either kind was sent.
    QCOMPARE(f.engine->count(QStringLiteral("SetPlaybackMuted")) + f.engine->count(QStringLiteral("SetRecordMuted")), 0);
}

// The window system appends an application display name to every caption ("Chamando... — VONTEL"): the program
// sets none, and its boxes carry the application title themselves.
void TestMainWindow::captionsAreExactlyTheirOwn()
{
    WindowFixture f;
    // Qt returns the application name as display name when none was set, so equal values mean that
    // the program set none of its own.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
    QCOMPARE(MessageBoxes::Title, QStringLiteral("VONTEL"));
    QCOMPARE(f.window->windowTitle(), QStringLiteral("SOFTPHONE - 1.0.0.5"));
}

void TestMainWindow::handlerErrorReachesErrorDisplay()
{
    WindowFixture f;
    emit f.engine->OnLineSwiched(9);
    QCOMPARE(f.errorTexts().size(), 1);
    QCOMPARE(f.form().Calls().currentLineId(), 1);
    // A valid switch afterwards still works, so the failed one left nothing half changed.
    emit f.engine->OnLineSwiched(2);
    QCOMPARE(f.form().Calls().currentLineId(), 2);
}

void TestMainWindow::serverNameReadAtStartup()
{
    // The file must exist before the form starts, since the name is read during the start-up. Only
    // its first line counts: the second one must not show up in the box.
    WindowFixture f({true, false, {}, [](const VontelPaths& p) {
                         QFile file(p.serverNameFile());
                         QVERIFY(file.open(QIODevice::WriteOnly));
                         file.write("db.example\r\nignored\r\n");
                     }});
    QCOMPARE(f.ui().Edit1->text(), QStringLiteral("db.example"));
}

// A link from the desktop or a later start is dialled as the call button does; a busy line is left alone.
void TestMainWindow::handedAddressIsDialled_data()
{
    QTest::addColumn<bool>("busy");
    QTest::newRow("idle line") << false;
    QTest::newRow("call in progress") << true;
}

void TestMainWindow::handedAddressIsDialled()
{
    QFETCH(bool, busy);
    WindowFixture f;
    if (busy) {
        f.ui().AddressComboBox->setCurrentText(QStringLiteral("sip:100@pbx"));
        f.ui().StartCallBtn->click();
    }
    // Taken after the first call, so that the comparison below covers only what DialAddress adds.
    const QStringList before = f.engine->calls;
    f.form().DialAddress(QStringLiteral("+551130001234"));
    if (busy) {
        QCOMPARE(f.engine->calls, before);
        QCOMPARE(f.ui().AddressComboBox->currentText(), QStringLiteral("sip:100@pbx"));
    } else {
        // Exactly one new engine call is allowed: dialling puts the address in the box and starts
        // the call, with nothing else sent in between.
        QCOMPARE(f.engine->calls.mid(before.size()), QStringList{QStringLiteral("StartCall(+551130001234)")});
        QCOMPARE(f.ui().AddressComboBox->currentText(), QStringLiteral("+551130001234"));
        QCOMPARE(f.logLines().constLast(), QStringLiteral("Chamando +551130001234..."));
    }
    // True in both rows: the idle line is now calling the link's address, and the busy one still
    // has its first call.
    QVERIFY(f.form().Calls().GetLine(1).IsCalling);
    QVERIFY(f.boxes.isEmpty());
}

void TestMainWindow::bringToFrontRestoresMinimized()
{
    WindowFixture f;
    f.window->show();
    // Closing is what minimizes the window here, so this is the state an operator leaves when he
    // clicks it away.
    f.window->close();
    QVERIFY(f.window->isMinimized());
    f.form().BringToFront();
    QVERIFY(!f.window->isMinimized());
    QVERIFY(f.window->isVisible());
}

// The window is laid out for Tahoma's widths; with Wine's Tahoma loaded at start-up every caption fits as drawn.
void TestMainWindow::captionsFitInTahoma()
{
    if (!QFileInfo::exists(VontelApplication::tahomaFiles().constFirst()))
        QSKIP("Wine's Tahoma (fonts-wine) is not installed");
    WindowFixture f;
    f.window->show();
    // QFontInfo tells which font is really drawn. The font's own family would only repeat the name
    // asked for, even when another font takes its place.
    QCOMPARE(QFontInfo(f.window->font()).family(), QStringLiteral("Tahoma"));

    QTabBar* tabs = f.ui().PageControl1->tabBar();
    const QStringList captions = {QStringLiteral("Contatos"), QStringLiteral("Vídeo"),
                                  QStringLiteral("Ligações Recebidas"), QStringLiteral("Ligações Realizadas")};
    QCOMPARE(tabs->count(), captions.size());
    for (int i = 0; i < tabs->count(); ++i) {
        QCOMPARE(tabs->tabText(i), captions[i]);
        QVERIFY2(tabs->rect().contains(tabs->tabRect(i)), qPrintable(captions[i]));
        // A tab is wider than its text by its padding, so the caption must be strictly narrower.
        // Together with the check above, no tab is cut off by the bar and no caption by its tab.
        QVERIFY2(tabs->fontMetrics().horizontalAdvance(captions[i]) < tabs->tabRect(i).width(),
                 qPrintable(captions[i]));
    }
    // The tab bar's scroll arrows are its own tool buttons, shown only when the tabs do not fit.
    for (const QToolButton* arrow : tabs->findChildren<QToolButton*>())
        QVERIFY(!arrow->isVisible());

    for (QPushButton* button : {f.ui().Button2, f.ui().Button3}) {
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                 qPrintable(button->text()));
    }
    // "Mascarar gravação" beside "Microfone": its indicator and caption inside its box, clear of the slider below
    // and of the keypad to its right.
    QCheckBox* mask = f.ui().MaskRecordingBox;
    // The size hint covers the indicator, the gap and the caption, so it is the width the box
    // needs to show its text whole.
    QVERIFY(mask->sizeHint().width() <= mask->width());
    // geometry() is in the parent's coordinates, so these comparisons hold only while the widgets
    // share one parent.
    QVERIFY(!mask->geometry().intersects(f.ui().RecordVolumeBar->geometry()));
    QVERIFY(!mask->geometry().intersects(f.ui().DialNumberPnl->geometry()));
    // The hint is used for the left box, not its real width: what counts is where its caption
    // ends, and the empty rest of its area may be overlapped.
    QVERIFY(mask->geometry().left() >
            f.ui().MicrophoneVolumeBox->geometry().left() + f.ui().MicrophoneVolumeBox->sizeHint().width());
    // The missed calls' button, with a count of two digits.
    f.ui().MissedButton->setText(QStringLiteral("Perdidas (99)"));
    QVERIFY(f.ui().MissedButton->fontMetrics().horizontalAdvance(f.ui().MissedButton->text()) <
            f.ui().MissedButton->width());
    QVERIFY(f.ui().MissedButton->geometry().right() < f.ui().ReceivedTab->StopButton->geometry().left());
    QVERIFY(f.ui().MissedButton->geometry().left() > f.ui().ReceivedTab->ReplayButton->geometry().right());
    QCOMPARE(f.ui().Button2->text(), QStringLiteral("Novo Contato"));
    QCOMPARE(f.ui().Button3->text(), QStringLiteral("Alterar Contato"));
}

// The window shows the picture of the desktop entry's icon (app/resources/vontel.svg), not one of its own.
void TestMainWindow::windowIconIsTheLauncherIcon()
{
    WindowFixture f;
    const QIcon icon = f.window->windowIcon();
    QVERIFY(!icon.isNull());
    // The path is joined at compile time from the source folder's macro and the literal, so the
    // test reads the file in the source tree and not an installed copy.
    const QImage launcher(QStringLiteral(VONTEL_SOURCE_DIR "/app/resources/vontel.svg"));
    QVERIFY2(!launcher.isNull(), "the SVG image plugin (libqt6svg6) is missing");
    // At the picture's own size of 64 by 64 the two images can be compared pixel by pixel, with no
    // scaling to blur the result.
    QCOMPARE(launcher.size(), QSize(64, 64));
    const QImage shown = icon.pixmap(64, 64).toImage();
    QCOMPARE(shown.size(), launcher.size());
    // Equality of two QImage objects also depends on their pixel format, so both are brought to
    // the same one first.
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), launcher.convertToFormat(QImage::Format_ARGB32));
    // The braces matter: with parentheses C++ would read this line as the declaration of a
    // function.
    QFile built{QLatin1String(VontelIconResource)};
    QFile shipped(QStringLiteral(VONTEL_SOURCE_DIR "/app/resources/vontel.svg"));
    QVERIFY(built.open(QIODevice::ReadOnly) && shipped.open(QIODevice::ReadOnly));
    // Equal bytes prove that the picture built into the program is the shipped file, not merely
    // one that looks the same.
    QCOMPARE(built.readAll(), shipped.readAll());
}

// The tray's "Mostrar" brings back a window closed (so minimized); its "Sair" ends the program as the exit
// command does.
void TestMainWindow::trayMenuShowsAndExits()
{
    WindowFixture f;
    f.window->show();
    f.window->close();
    QVERIFY(f.window->isMinimized());
    QMenu* menu = makeTrayMenu(f.form(), f.window.get());
    // The entries are used by position below, so their number and texts are checked first.
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions[0]->text(), QStringLiteral("Mostrar"));
    QCOMPARE(actions[1]->text(), QStringLiteral("Não perturbe"));
    QCOMPARE(actions[2]->text(), QStringLiteral("Sair"));

    actions[0]->trigger();
    QVERIFY(f.window->isVisible());
    QVERIFY(!f.window->isMinimized());
    // Showing the window must not set the exit request, or the next close would end the program.
    QVERIFY(!f.form().isExitRequested());

    actions[2]->trigger();
    QVERIFY(f.form().isExitRequested());
    QVERIFY(!f.window->isVisible());
}

// Makes a full QApplication, which widgets need. The class is declared in a source file, so its
// moc output has to be included right after it.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
