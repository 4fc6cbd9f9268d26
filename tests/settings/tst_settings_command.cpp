/*
 * Drives the settings command through the main window's menu action and checks what it does to a
 * scripted engine, from opening the dialog to storing the configuration. Each test builds a
 * WindowFixture, registers a DialogDriver and then triggers the action. That order matters: the
 * trigger returns once the modal dialog has closed, so the driver has to be waiting beforehand.
 * Afterwards the tests read the engine's call log, its configuration values and the recorded
 * message boxes. The log may already hold calls from building the window, so tests that check it
 * remember its length first and look at the rest.
 */
#include "settings/TSettingsForm.h"
#include "tests/support/ModalDialogs.h"
#include "tests/support/WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
// Runs action on the settings dialog once the settings command shows it modally. The action must close it.
struct DialogDriver
{
    explicit DialogDriver(std::function<void(TSettingsForm&)> action)
    {
        // The pointer is copied into the handler instead of capturing this, so the flag stays
        // valid for as long as either side holds it. It is set before the action runs and so
        // records the dialog's appearance, not the action's success.
        onNextModal<TSettingsForm>([shown = shown, action](TSettingsForm* form) {
            *shown = true;
            action(*form);
        });
    }

    // Stays false when the action did not run, so a test that checks it cannot pass just because
    // no dialog appeared.
    std::shared_ptr<bool> shown = std::make_shared<bool>(false);
};

// The search covers all descendants, so group boxes between the form and the control do not
// matter. A wrong name or type ends the whole test program, because QVERIFY returns without a
// value and cannot be used in a function that returns a pointer.
template <typename T> T* control(TSettingsForm& form, const char* name)
{
    T* found = form.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

void click(TSettingsForm& form, const char* name)
{
    control<QPushButton>(form, name)->click();
}

// The two codec lists run in parallel: PCMU is ticked and PCMA is not, which is why the order
// written on OK is "PCMU|". The active playback device is one of the listed ones, so the dialog
// has an entry to select.
void prepareConfig(ScriptedKestPhone& engine)
{
    engine.config.values.insert("ListenPort", 5060);
    engine.config.values.insert("RegUser", QStringLiteral("1001"));
    engine.config.codecs = {"PCMU", "PCMA"};
    engine.config.codecSelected = {1, 0};
    engine.config.playbackDevices = {"Alto-falantes"};
    engine.config.values.insert("ActivePlaybackDevice", QStringLiteral("Alto-falantes"));
}

QString entryFile(const QString& folder)
{
    return folder + QStringLiteral("/VONTEL.desktop");
}
} // namespace

class TestSettingsCommand : public QObject
{
    Q_OBJECT

private slots:
    void okWritesAppliesThenStores();
    void closingWithoutOkChangesNothing_data();
    void closingWithoutOkChangesNothing();
    void autoAnswerReadAfterEveryClosing_data();
    void autoAnswerReadAfterEveryClosing();
    void engineErrorShownAndNothingStored_data();
    void engineErrorShownAndNothingStored();
    void dialogShowsEngineAddressAndHidesVersion();
    void autostartWrittenAndDialogStaysOpen();
    void autostartRefusedKeepsEdits();

private:
    // Hands prepareConfig to the fixture. A test that needs other values sets them on the engine
    // afterwards, before it triggers the command.
    WindowFixture::Options options() { return {true, false, prepareConfig, {}}; }
};

void TestSettingsCommand::okWritesAppliesThenStores()
{
    WindowFixture f(options());
    const qsizetype start = f.engine->calls.size();
    DialogDriver driver([](TSettingsForm& form) {
        control<QLineEdit>(form, "SipPortEdit")->setText(QStringLiteral("5070"));
        click(form, "OkButton");
    });
    f.ui().SettingsMenu->trigger();

    QVERIFY(*driver.shown);
    const QStringList calls = f.engine->calls.mid(start);
    QCOMPARE(calls.mid(0, 2), (QStringList{"RetrieveExternalAddress", "RetrieveVersion"}));
    // value() gives an empty string when the list is too short, so a missing call fails the
    // comparison instead of tripping an index assertion.
    QCOMPARE(calls.value(2), QStringLiteral("Config.SetStunServer()"));
    // The tail fixes the order that matters: the last setter, then the apply, then the store. With
    // the store last, a configuration the engine refuses does not reach the file.
    QCOMPARE(calls.mid(calls.size() - 3),
             (QStringList{"Config.SetCodecOrder(PCMU|,0)", "ApplyConfig",
                          QStringLiteral("Config.Store(%1)").arg(f.form().ConfigFileName())}));
    QCOMPARE(f.engine->config.ListenPort(), 5070);
    QVERIFY(f.boxes.isEmpty());
    // The command must not leave a hidden dialog behind as a child of the window, or repeated use
    // would pile them up.
    QVERIFY(f.form().findChildren<TSettingsForm*>().isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestSettingsCommand::closingWithoutOkChangesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addRow("Cancelar") << "cancel";
    QTest::addRow("Escape") << "escape";
    QTest::addRow("window closed") << "close";
}

void TestSettingsCommand::closingWithoutOkChangesNothing()
{
    QFETCH(QString, how);
    WindowFixture f(options());
    // The engine says on and the window says off, so the check at the end can tell that the flag
    // was read again although the dialog was abandoned.
    f.engine->config.values.insert("AutoAnswerEnabled", 1);
    f.form().Calls().setAutoAnswerEnabled(false);
    // Taken after the flag was inserted, so the later comparison covers just what the command
    // itself does.
    const QVariantMap before = f.engine->config.values;
    const qsizetype start = f.engine->calls.size();

    DialogDriver driver([how](TSettingsForm& form) {
        control<QLineEdit>(form, "SipPortEdit")->setText(QStringLiteral("9999"));
        control<QLineEdit>(form, "RegUserEdit")->setText(QStringLiteral("outro"));
        // Escape is sent to a line edit rather than to the dialog, which also shows that the field
        // lets the key through to its parent.
        if (how == "cancel")
            click(form, "CancelButton");
        else if (how == "escape")
            QTest::keyClick(control<QLineEdit>(form, "RegUserEdit"), Qt::Key_Escape);
        else
            form.close();
    });
    f.ui().SettingsMenu->trigger();

    QVERIFY(*driver.shown);
    // An exact match: the two queries for the dialog's texts, and no setter, apply, store or
    // reload.
    QCOMPARE(f.engine->calls.mid(start), (QStringList{"RetrieveExternalAddress", "RetrieveVersion"}));
    QCOMPARE(f.engine->config.values, before);
    QVERIFY(f.form().Calls().isAutoAnswerEnabled());
    QVERIFY(f.boxes.isEmpty());
    QVERIFY(f.form().findChildren<TSettingsForm*>().isEmpty());
}

void TestSettingsCommand::autoAnswerReadAfterEveryClosing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("autoAnswer");
    QTest::addColumn<bool>("expected");

    QTest::addRow("OK, on") << "OkButton" << 1 << true;
    QTest::addRow("OK, off") << "OkButton" << 0 << false;
    // The flag counts as on whenever it is not zero, so a negative value must switch it on too.
    QTest::addRow("OK, any non-zero") << "OkButton" << -3 << true;
    QTest::addRow("Cancelar, on") << "CancelButton" << 1 << true;
    QTest::addRow("Cancelar, off") << "CancelButton" << 0 << false;
}

void TestSettingsCommand::autoAnswerReadAfterEveryClosing()
{
    QFETCH(QString, button);
    QFETCH(int, autoAnswer);
    QFETCH(bool, expected);

    WindowFixture f(options());
    f.engine->config.values.insert("AutoAnswerEnabled", autoAnswer);
    // Starting from the opposite value makes each row depend on the command setting the flag.
    f.form().Calls().setAutoAnswerEnabled(!expected);
    DialogDriver driver([button](TSettingsForm& form) { click(form, qPrintable(button)); });
    f.ui().SettingsMenu->trigger();

    QVERIFY(*driver.shown);
    QCOMPARE(f.form().Calls().isAutoAnswerEnabled(), expected);
}

void TestSettingsCommand::engineErrorShownAndNothingStored_data()
{
    QTest::addColumn<bool>("failApply");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("stores");

    // The last column counts attempts to store. A refused apply stops the command before the
    // store, giving 0; a failing store is itself one attempt, giving 1.
    QTest::addRow("apply refused") << true << "Falha ao aplicar a configuração." << 0;
    QTest::addRow("store failed") << false << "Não foi possível gravar a configuração." << 1;
}

void TestSettingsCommand::engineErrorShownAndNothingStored()
{
    QFETCH(bool, failApply);
    QFETCH(QString, error);
    QFETCH(int, stores);

    WindowFixture f(options());
    // Exactly one of the two steps fails in a row, so the single expected error text tells which
    // one it was.
    f.engine->failApplyConfig = failApply;
    f.engine->config.failStore = !failApply;
    f.engine->config.values.insert("AutoAnswerEnabled", 1);
    f.form().Calls().setAutoAnswerEnabled(false);
    const qsizetype start = f.engine->calls.size();

    DialogDriver driver([](TSettingsForm& form) { click(form, "OkButton"); });
    f.ui().SettingsMenu->trigger();

    QVERIFY(*driver.shown);
    QCOMPARE(f.errorTexts(), QStringList{error});
    const QStringList calls = f.engine->calls.mid(start);
    QCOMPARE(calls.count(QStringLiteral("ApplyConfig")), 1);
    int stored = 0;
    // Matched by prefix, so a store to any file name would be counted.
    for (const QString& call : calls)
        stored += call.startsWith(QLatin1String("Config.Store(")) ? 1 : 0;
    QCOMPARE(stored, stores);
    // A refused configuration is not kept in memory either: the stored one, which the engine runs on, comes back.
    QCOMPARE(calls.count(QStringLiteral("Config.Load(%1)").arg(f.form().ConfigFileName())), failApply ? 1 : 0);
    QVERIFY(f.form().Calls().isAutoAnswerEnabled());
    QVERIFY(f.form().findChildren<TSettingsForm*>().isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestSettingsCommand::dialogShowsEngineAddressAndHidesVersion()
{
    WindowFixture f(options());
    f.engine->externalAddress = QStringLiteral("198.51.100.20");
    f.engine->version = QStringLiteral("Motor 3.1");
    // Filled while the dialog is open and checked after the trigger, when its controls are gone.
    // The visibility starts as true so that it has to be overwritten for the check to pass.
    QString address, version;
    bool versionVisible = true;
    QPoint offset;
    DialogDriver driver([&](TSettingsForm& form) {
        address = control<QLineEdit>(form, "LabelAddr")->text();
        version = control<QLineEdit>(form, "LabelVersion")->text();
        versionVisible = control<QLineEdit>(form, "LabelVersion")->isVisible();
        offset = form.geometry().center() - f.form().geometry().center();
        click(form, "CancelButton");
    });
    // Shown first, so that the dialog has a placed window to centre on.
    f.form().show();
    f.ui().SettingsMenu->trigger();

    QVERIFY(*driver.shown);
    QCOMPARE(address, QStringLiteral("198.51.100.20"));
    QCOMPARE(version, QStringLiteral("Motor 3.1"));
    QVERIFY(!versionVisible);
    // Centred over the main window, give or take the frame.
    QVERIFY2(offset.manhattanLength() < 40, qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
}

void TestSettingsCommand::autostartWrittenAndDialogStaysOpen()
{
    WindowFixture f(options());
    const QString folder = f.temp.filePath(QStringLiteral("xdg/autostart"));
    bool openAfterClick = false;
    const qsizetype start = f.engine->calls.size();
    DialogDriver driver([&](TSettingsForm& form) {
        // Must come before the first click, so that the entry lands in the fixture's temporary
        // folder.
        form.setAutostartFolder(folder);
        click(form, "Button1");
        // The second click finds the entry already there and must succeed in the same way, hence
        // the two identical messages.
        click(form, "Button1");
        // Recorded while the driver still runs, since the next click closes the dialog in any
        // case.
        openAfterClick = QApplication::activeModalWidget() == &form && form.isVisible();
        click(form, "CancelButton");
    });
    f.ui().SettingsMenu->trigger();

    QVERIFY(*driver.shown);
    QVERIFY(openAfterClick);
    QCOMPARE(f.boxes.size(), 2);
    for (const MessageBoxes::Shown& shown : std::as_const(f.boxes)) {
        QCOMPARE(shown.kind, MessageBoxes::Kind::Information);
        QCOMPARE(shown.text, QStringLiteral("Aplicativo Configurado para Iniciar com o Windows"));
    }
    // Cancelar keeps the entry: it was written at the click.
    QFile entry(entryFile(folder));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The line breaks on both sides make this match a whole line, so a path with anything added
    // before or after it fails.
    QVERIFY2(text.contains(QStringLiteral("\nExec=%1\n").arg(QCoreApplication::applicationFilePath())),
             qPrintable(text));
    QCOMPARE(f.engine->calls.mid(start), (QStringList{"RetrieveExternalAddress", "RetrieveVersion"}));
}

void TestSettingsCommand::autostartRefusedKeepsEdits()
{
    WindowFixture f(options());
    // A regular file where the folder should be refuses the write even to root.
    const QString blocker = f.temp.filePath(QStringLiteral("blocker"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    bool openAfterClick = false;
    QString portAfterClick;
    DialogDriver driver([&](TSettingsForm& form) {
        form.setAutostartFolder(blocker + QStringLiteral("/autostart"));
        control<QLineEdit>(form, "SipPortEdit")->setText(QStringLiteral("5080"));
        click(form, "Button1");
        openAfterClick = QApplication::activeModalWidget() == &form && form.isVisible();
        // Read before OK closes the dialog: the typed port must survive the error message.
        portAfterClick = control<QLineEdit>(form, "SipPortEdit")->text();
        click(form, "OkButton");
    });
    f.ui().SettingsMenu->trigger();

    QVERIFY(*driver.shown);
    QVERIFY(openAfterClick);
    QCOMPARE(portAfterClick, QStringLiteral("5080"));
    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(f.errorTexts(), QStringList{QStringLiteral("Execute como Administrador.")});
    QVERIFY(!QFile::exists(blocker + QStringLiteral("/autostart/VONTEL.desktop")));
    // The refusal changed nothing else: OK still applies the edits.
    QCOMPARE(f.engine->config.ListenPort(), 5080);
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// here as well.
QTEST_MAIN(TestSettingsCommand)
#include "tst_settings_command.moc"
