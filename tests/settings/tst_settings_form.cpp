/*
 * Tests the settings form on its own, against a scripted configuration that logs the setters
 * called on it. The usual path is open(), which loads the configuration into the controls, then a
 * change to a control, then SetupUserInput, which writes the controls back; the test then compares
 * the configuration's values or the log. The form works on the configuration object passed to it,
 * so both sides share one state. The configuration is refilled and the form rebuilt before each
 * test row. Other tests look at the form without loading it, for its layout, captions and tab
 * order.
 */
#include "settings/TSettingsForm.h"
#include "tests/support/ScriptedConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {
// A configuration where every property holds something other than its default. Ticked codecs come first:
// the engine moves unticked ones behind the ticked ones, so only then does a round trip keep the order.
void fillConfig(ScriptedConfig& config)
{
    // Assigning the whole map also drops whatever an earlier row inserted or overwrote.
    config.values = {
        {"StunServer", QStringLiteral("stun.example.org:3478")},
        {"ListenPort", 5062},
        {"UserAgent", QStringLiteral("VONTEL 1.0")},
        {"CallerId", QStringLiteral("Recepção")},
        {"RegDomain", QStringLiteral("sip.example.com")},
        {"RegUser", QStringLiteral("1001")},
        {"RegPass", QStringLiteral("s3cr3t ")},
        {"RegAuthId", QStringLiteral("auth-1001")},
        {"RegExpire", 3600},
        {"ProxyDomain", QStringLiteral("proxy.example.com")},
        {"ProxyUser", QStringLiteral("proxyuser")},
        {"ProxyPass", QStringLiteral("proxypass")},
        {"EchoCancelationEnabled", 1},
        {"NoiseReductionEnabled", 0},
        {"AutoGainControlEnabled", 1},
        {"AutoAnswerEnabled", 0},
        {"ActivePlaybackDevice", QStringLiteral("Alto-falantes (USB)")},
        {"ActiveRecordDevice", QStringLiteral("Microfone (USB)")},
        {"ActiveNetworkInterface", QStringLiteral("eth0")},
        {"ActiveVideoDevice", QStringLiteral("Webcam")},
    };
    // The two codec lists are parallel, so they need the same length. Here the first three are
    // ticked and G729 is not, which gives the codec string "opus|PCMU|PCMA|".
    config.codecs = {"opus", "PCMU", "PCMA", "G729"};
    config.codecSelected = {1, 1, 1, 0};
    // The active playback device, "Alto-falantes (USB)", is the second entry here, and the first
    // entry is a prefix of it. A form that left the first entry selected, or matched on the
    // beginning of a name, would write back the wrong device.
    config.playbackDevices = {"Alto-falantes", "Alto-falantes (USB)"};
    config.recordDevices = {"Microfone (USB)", "Microfone"};
    config.networkInterfaces = {"lo", "eth0", "wlan0"};
    config.videoDevices = {"Webcam"};
}

// Reduces three kinds of control to one text, so that a single table column can hold the expected
// content of any of them. A combo box without a selection gives an empty text.
QString controlValue(QWidget* control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* box = qobject_cast<QCheckBox*>(control))
        return box->isChecked() ? QStringLiteral("ticked") : QStringLiteral("clear");
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    // Matches no expected text in the table, so a row that names another kind of control fails
    // with a readable message.
    return QStringLiteral("<unknown control>");
}

// Gives one string per row in list order, with the tick in front: a ticked PCMU becomes "+PCMU",
// an unticked one "-PCMU". One comparison then covers order, names and ticks together.
QStringList codecRows(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append((list->item(i)->checkState() == Qt::Checked ? QStringLiteral("+") : QStringLiteral("-")) +
                    list->item(i)->text());
    return rows;
}
} // namespace

class TestSettingsForm : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and, for functions with a data table, before
    // each row, so rows cannot influence one another.
    void init();
    void cleanup();

    void roundTripChangesNothing_data();
    void roundTripChangesNothing();
    void nonZeroFlagIsWrittenBackAsOne();
    void writesBackInOrder();
    void integerFieldsParsed_data();
    void integerFieldsParsed();
    void authIdShownButNotEditable();
    void versionHiddenAddressVisible();

    void layout();
    void groupBoxes_data();
    void groupBoxes();
    void labels_data();
    void labels();
    void comboBoxesArePickOnly();
    void passwordsMasked();
    void tabOrder();
    void enterDoesNotClose();
    void escapeCancels();
    void okAccepts();

    void codecString_data();
    void codecString();
    void moveDoesNothing_data();
    void moveDoesNothing();
    void moveKeepsTickAndSelection();

    void deviceSelection_data();
    void deviceSelection();

private:
    // Looks through all descendants of the form. It stops the whole program on a wrong name, since
    // a null result would crash the caller and QVERIFY cannot be used where a value is returned.
    template <typename T> T* control(const char* name)
    {
        T* found = form->findChild<T*>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    // Has to run before SetupUserInput, because this is where the form learns which configuration
    // to write to. Changes to the scripted configuration must come before it and changes to the
    // controls after it, or loading would miss the first and overwrite the second.
    void open() { form->SetSettings(&config, QStringLiteral("Engine 2.0"), QStringLiteral("203.0.113.7")); }

    QStringList log;
    // Holds a pointer to the log, which is therefore declared first. The form comes last so that
    // it is destroyed before the configuration it works on.
    ScriptedConfig config{&log};
    std::unique_ptr<TSettingsForm> form;
};

void TestSettingsForm::init()
{
    log.clear();
    fillConfig(config);
    form = std::make_unique<TSettingsForm>();
}

void TestSettingsForm::cleanup()
{
    // Destroys the form right after the row, so a window that a test has shown does not stay open
    // during the next one.
    form.reset();
}

// Each row puts one value into the configuration, names the control that shows it and gives the
// text expected there. Values at the edge of what a control might alter are included, since a load
// and save without edits must leave them alone.
void TestSettingsForm::roundTripChangesNothing_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("controlName");
    QTest::addColumn<QString>("shown");

    QTest::addRow("StunServer") << "StunServer" << QVariant("stun.example.org:3478") << "StunEdit"
                                << "stun.example.org:3478";
    QTest::addRow("ListenPort") << "ListenPort" << QVariant(5062) << "SipPortEdit"
                                << "5062";
    QTest::addRow("ListenPort negative") << "ListenPort" << QVariant(-1) << "SipPortEdit"
                                         << "-1";
    QTest::addRow("ListenPort out of port range") << "ListenPort" << QVariant(70000) << "SipPortEdit"
                                                  << "70000";
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is
    // applied to the literal afterwards. It is the lowest 32-bit value, so it must survive the way
    // to text and back.
    QTest::addRow("ListenPort smallest") << "ListenPort" << QVariant(-2147483647 - 1) << "SipPortEdit"
                                         << "-2147483648";
    QTest::addRow("UserAgent") << "UserAgent" << QVariant("VONTEL 1.0") << "UserAgentEdit"
                               << "VONTEL 1.0";
    QTest::addRow("CallerId non-ASCII") << "CallerId" << QVariant("Recepção") << "CallerIdEdit"
                                        << "Recepção";
    QTest::addRow("CallerId empty") << "CallerId" << QVariant("") << "CallerIdEdit"
                                    << "";
    QTest::addRow("RegDomain") << "RegDomain" << QVariant("sip.example.com") << "RegDomainEdit"
                               << "sip.example.com";
    QTest::addRow("RegUser") << "RegUser" << QVariant("1001") << "RegUserEdit"
                             << "1001";
    // Blanks at both ends belong to the password: trimming in either direction would change it.
    QTest::addRow("RegPass blanks kept") << "RegPass" << QVariant(" s3cr3t ") << "RegPassEdit"
                                         << " s3cr3t ";
    QTest::addRow("RegAuthId") << "RegAuthId" << QVariant("auth-1001") << "RegAuthIdEdit"
                               << "auth-1001";
    QTest::addRow("RegExpire") << "RegExpire" << QVariant(3600) << "RegExpireEdit"
                               << "3600";
    QTest::addRow("RegExpire zero") << "RegExpire" << QVariant(0) << "RegExpireEdit"
                                    << "0";
    QTest::addRow("ProxyDomain") << "ProxyDomain" << QVariant("proxy.example.com") << "OutboundProxyEdit"
                                 << "proxy.example.com";
    QTest::addRow("ProxyUser") << "ProxyUser" << QVariant("proxyuser") << "OutboundUserEdit"
                               << "proxyuser";
    // Includes the bar that ends each name in the codec string; in a password it is an ordinary
    // character and must come back unescaped.
    QTest::addRow("ProxyPass") << "ProxyPass" << QVariant("p|a=s;s") << "OutboundPasswordEdit"
                               << "p|a=s;s";
    QTest::addRow("EchoCancelation on") << "EchoCancelationEnabled" << QVariant(1) << "EchoCancelationCheckBox"
                                        << "ticked";
    QTest::addRow("EchoCancelation off") << "EchoCancelationEnabled" << QVariant(0) << "EchoCancelationCheckBox"
                                         << "clear";
    QTest::addRow("NoiseReduction on") << "NoiseReductionEnabled" << QVariant(1) << "NoiseReductionCheckBox"
                                       << "ticked";
    QTest::addRow("NoiseReduction off") << "NoiseReductionEnabled" << QVariant(0) << "NoiseReductionCheckBox"
                                        << "clear";
    QTest::addRow("AutoGainControl on") << "AutoGainControlEnabled" << QVariant(1) << "AutoGainControlCheckBox"
                                        << "ticked";
    QTest::addRow("AutoGainControl off") << "AutoGainControlEnabled" << QVariant(0) << "AutoGainControlCheckBox"
                                         << "clear";
    // This name is also the beginning of the other listed device, so the right entry is found by
    // comparing whole names.
    QTest::addRow("ActivePlaybackDevice")
        << "ActivePlaybackDevice" << QVariant("Alto-falantes") << "SoundDeviceComboBox"
        << "Alto-falantes";
    QTest::addRow("ActiveRecordDevice") << "ActiveRecordDevice" << QVariant("Microfone") << "RecordDeviceComboBox"
                                        << "Microfone";
    QTest::addRow("ActiveNetworkInterface")
        << "ActiveNetworkInterface" << QVariant("wlan0") << "NetworkInterfaceComboBox"
        << "wlan0";
    QTest::addRow("ActiveVideoDevice") << "ActiveVideoDevice" << QVariant("Webcam") << "VideoDeviceComboBox"
                                       << "Webcam";
}

void TestSettingsForm::roundTripChangesNothing()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(QString, controlName);
    QFETCH(QString, shown);

    config.values.insert(property, value);
    // Copied after the row's value went in, so the comparison covers what loading and saving do.
    // The whole map is compared, which also catches a control written to the wrong property, and a
    // change to AutoAnswerEnabled, for which the form calls no setter.
    const QVariantMap before = config.values;
    const QStringList codecsBefore = config.codecs;
    const QList<int> selectedBefore = config.codecSelected;

    open();
    // Looked up as a plain QWidget because the kind of control differs from row to row;
    // controlValue sorts out which it is.
    QCOMPARE(controlValue(control<QWidget>(qPrintable(controlName))), shown);
    form->SetupUserInput();

    QCOMPARE(config.values, before);
    QCOMPARE(config.codecs, codecsBefore);
    QCOMPARE(config.codecSelected, selectedBefore);
}

// Kept apart from the round trip table because this value does change: a check box holds just on
// or off, so 7 is shown as ticked and comes back as 1.
void TestSettingsForm::nonZeroFlagIsWrittenBackAsOne()
{
    config.values.insert("NoiseReductionEnabled", 7);
    open();
    QVERIFY(control<QCheckBox>("NoiseReductionCheckBox")->isChecked());
    form->SetupUserInput();
    QCOMPARE(config.values.value("NoiseReductionEnabled"), QVariant(1));
}

void TestSettingsForm::writesBackInOrder()
{
    open();
    // Loading must not call a setter, otherwise opening and cancelling the dialog could alter the
    // configuration.
    QVERIFY(log.isEmpty());
    form->SetupUserInput();

    QStringList setters;
    // Keeps the part before the first bracket: "Config.SetListenPort(5062)" becomes
    // "Config.SetListenPort". Brackets inside a value, as in "Microfone (USB)", do not disturb
    // this.
    for (const QString& call : std::as_const(log))
        setters.append(call.section(QLatin1Char('('), 0, 0));
    // All twenty setters run although no control was edited, so saving does not depend on tracking
    // changes. The codec order closes the list.
    const QStringList expected = {"Config.SetStunServer",
                                  "Config.SetListenPort",
                                  "Config.SetActivePlaybackDevice",
                                  "Config.SetActiveRecordDevice",
                                  "Config.SetActiveNetworkInterface",
                                  "Config.SetActiveVideoDevice",
                                  "Config.SetEchoCancelationEnabled",
                                  "Config.SetNoiseReductionEnabled",
                                  "Config.SetAutoGainControlEnabled",
                                  "Config.SetUserAgent",
                                  "Config.SetCallerId",
                                  "Config.SetRegDomain",
                                  "Config.SetRegUser",
                                  "Config.SetRegPass",
                                  "Config.SetRegAuthId",
                                  "Config.SetRegExpire",
                                  "Config.SetProxyDomain",
                                  "Config.SetProxyUser",
                                  "Config.SetProxyPass",
                                  "Config.SetCodecOrder"};
    QCOMPARE(setters, expected);
    // Each ticked codec is followed by a bar, the last one included, and the unticked G729 is left
    // out.
    QCOMPARE(log.last(), QStringLiteral("Config.SetCodecOrder(opus|PCMU|PCMA|,0)"));
}

void TestSettingsForm::integerFieldsParsed_data()
{
    QTest::addColumn<QString>("controlName");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");

    // The parser skips blanks in front of the number but accepts nothing behind it. A text that is
    // not a number as a whole is stored as 0, not as its leading digits, so "50a" gives 0 and not
    // 50.
    QTest::addRow("port with leading blanks") << "SipPortEdit"
                                              << "ListenPort"
                                              << " 5060" << 5060;
    QTest::addRow("port with trailing blank") << "SipPortEdit"
                                              << "ListenPort"
                                              << "5060 " << 0;
    QTest::addRow("port with letter") << "SipPortEdit"
                                      << "ListenPort"
                                      << "50a" << 0;
    QTest::addRow("port empty") << "SipPortEdit"
                                << "ListenPort"
                                << "" << 0;
    // One more than the largest int. It must turn into 0 like other unreadable text, not wrap
    // around to a negative number.
    QTest::addRow("port too large") << "SipPortEdit"
                                    << "ListenPort"
                                    << "2147483648" << 0;
    // The form checks whether the text is an int, not whether it is a usable port, so -1 and 70000
    // reach the configuration unchanged.
    QTest::addRow("port negative passes") << "SipPortEdit"
                                          << "ListenPort"
                                          << "-1" << -1;
    QTest::addRow("port above 65535 passes") << "SipPortEdit"
                                             << "ListenPort"
                                             << "70000" << 70000;
    QTest::addRow("port with plus") << "SipPortEdit"
                                    << "ListenPort"
                                    << "+7" << 7;
    QTest::addRow("expiry with leading blanks") << "RegExpireEdit"
                                                << "RegExpire"
                                                << "  600" << 600;
    // The same parsing rules hold for the expiry: there are no units, and "1h" gives 0 instead of
    // 1.
    QTest::addRow("expiry with letters") << "RegExpireEdit"
                                         << "RegExpire"
                                         << "1h" << 0;
    QTest::addRow("expiry empty") << "RegExpireEdit"
                                  << "RegExpire"
                                  << "" << 0;
}

void TestSettingsForm::integerFieldsParsed()
{
    QFETCH(QString, controlName);
    QFETCH(QString, property);
    QFETCH(QString, text);
    QFETCH(int, stored);

    open();
    // Set after loading, which would replace the text. setText does not consult a validator, so
    // the row tests what SetupUserInput makes of the raw text.
    control<QLineEdit>(qPrintable(controlName))->setText(text);
    form->SetupUserInput();
    QCOMPARE(config.values.value(property), QVariant(stored));
}

void TestSettingsForm::authIdShownButNotEditable()
{
    open();
    auto* edit = control<QLineEdit>("RegAuthIdEdit");
    // A disabled field ignores the keys sent below, so the loaded text has to stay as it was.
    QVERIFY(!edit->isEnabled());
    form->show();
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("xyz"));
    QCOMPARE(edit->text(), QStringLiteral("auth-1001"));
    // Being disabled does not exempt the field from saving: its text is written back, which keeps
    // the stored value intact.
    form->SetupUserInput();
    QCOMPARE(config.values.value("RegAuthId"), QVariant("auth-1001"));
}

void TestSettingsForm::versionHiddenAddressVisible()
{
    open();
    // A widget counts as visible only inside a shown window. Without this the version would pass
    // as hidden for the wrong reason and the address would fail.
    form->show();
    auto* version = control<QLineEdit>("LabelVersion");
    auto* address = control<QLineEdit>("LabelAddr");
    QCOMPARE(version->text(), QStringLiteral("Engine 2.0"));
    QVERIFY(!version->isVisible());
    QCOMPARE(address->text(), QStringLiteral("203.0.113.7"));
    QVERIFY(address->isVisible());
    QVERIFY(address->isReadOnly());
    // Both fields start at the same point, so they would cover each other if the version were
    // visible. The height is taken from the widget itself, which leaves it out of the comparison.
    QCOMPARE(address->geometry(), QRect(8, 407, 305, address->height()));
    QCOMPARE(version->geometry(), QRect(8, 407, 209, version->height()));
}

void TestSettingsForm::layout()
{
    QCOMPARE(form->windowTitle(), QStringLiteral("Configuração"));
    QCOMPARE(form->size(), QSize(697, 435));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog, which the fixed
    // positions of its controls rely on.
    QCOMPARE(form->minimumSize(), form->maximumSize());
    // The font size has to be set in pixels: with a size in points this would return -1, and the
    // text would scale with the screen resolution while the fixed positions do not.
    QCOMPARE(form->font().pixelSize(), 11);
    // Gives the family that was asked for, so this holds on systems where the font is not
    // installed.
    QCOMPARE(form->font().family(), QStringLiteral("Tahoma"));

    // Before SetSettings the controls hold their initial texts.
    QCOMPARE(control<QLineEdit>("SipPortEdit")->text(), QStringLiteral("5060"));
    QCOMPARE(control<QLineEdit>("LabelAddr")->text(), QStringLiteral("Address"));
    QCOMPARE(control<QLineEdit>("LabelVersion")->text(), QStringLiteral("Version"));

    auto* video = control<QComboBox>("VideoDeviceComboBox");
    // The combo box lies within the area of DevicesGroupBox but belongs to the form, so its
    // position counts from the form's corner. Moving it into the group box would shift it and
    // change the tab order.
    QCOMPARE(video->parentWidget(), form.get());
    QCOMPARE(video->pos(), QPoint(440, 48));

    const QList<std::pair<const char*, QString>> buttons = {{"MoveUpButton", QStringLiteral("Priorizar")},
                                                            {"MoveDownButton", QStringLiteral("Despriorizar")},
                                                            {"Button1", QStringLiteral("Auto Inicialização")},
                                                            {"OkButton", QStringLiteral("OK")},
                                                            {"CancelButton", QStringLiteral("Cancelar")}};
    for (const auto& [name, caption] : buttons)
        QCOMPARE(control<QPushButton>(name)->text(), caption);
    // The move buttons belong to the codec box, so their place in the tab order comes with that
    // box.
    QCOMPARE(control<QPushButton>("MoveUpButton")->parentWidget()->objectName(), QStringLiteral("CodecGroupBox"));

    const QList<std::pair<const char*, QString>> checks = {
        {"EchoCancelationCheckBox", QStringLiteral("Cancelamento de Echo")},
        {"NoiseReductionCheckBox", QStringLiteral("Redução de Ruido")},
        {"AutoGainControlCheckBox", QStringLiteral("Auto Ajuste")}};
    for (const auto& [name, caption] : checks) {
        QCOMPARE(control<QCheckBox>(name)->text(), caption);
        QCOMPARE(control<QCheckBox>(name)->parentWidget()->objectName(), QStringLiteral("SoundGroupBox"));
    }
}

// The row names double as object names, which is how the test finds each box. The rectangles are
// x, y, width and height within the form. The three columns end at the same height, 401: 328 + 73
// on the left, 232 + 169 in the middle and 80 + 321 on the right.
void TestSettingsForm::groupBoxes_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");

    QTest::addRow("DevicesGroupBox") << "Configurações" << QRect(8, 8, 681, 70);
    QTest::addRow("RegistrarGroupBox") << "" << QRect(8, 80, 209, 145);
    QTest::addRow("OutboundGroupBox") << "Outbound Proxy" << QRect(8, 232, 209, 97);
    QTest::addRow("IdentificationGroupBox") << "" << QRect(8, 328, 209, 73);
    QTest::addRow("SoundGroupBox") << "" << QRect(224, 80, 225, 145);
    QTest::addRow("OtherGroupBox") << "" << QRect(224, 232, 225, 169);
    QTest::addRow("CodecGroupBox") << "Codec" << QRect(456, 80, 233, 321);
}

void TestSettingsForm::groupBoxes()
{
    QFETCH(QString, caption);
    QFETCH(QRect, place);
    auto* box = control<QGroupBox>(QTest::currentDataTag());
    QCOMPARE(box->parentWidget(), form.get());
    QCOMPARE(box->title(), caption);
    QCOMPARE(box->geometry(), place);
}

void TestSettingsForm::labels_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QStringList>("controls");

    // Four captions but three controls: the video combo box is a child of the form, so it is not
    // listed for this group box.
    QTest::addRow("devices") << "DevicesGroupBox" << QStringList{"Audio", "Microfone", "Interface", "Video"}
                             << QStringList{"SoundDeviceComboBox", "RecordDeviceComboBox", "NetworkInterfaceComboBox"};
    QTest::addRow("registrar") << "RegistrarGroupBox" << QStringList{"IP:", "Usuário", "Senha", "Auth Id", "Limite"}
                               << QStringList{"RegDomainEdit", "RegUserEdit", "RegPassEdit", "RegAuthIdEdit",
                                              "RegExpireEdit"};
    QTest::addRow("outbound") << "OutboundGroupBox" << QStringList{"Proxy", "Usuário", "Senha"}
                              << QStringList{"OutboundProxyEdit", "OutboundUserEdit", "OutboundPasswordEdit"};
    QTest::addRow("identification") << "IdentificationGroupBox" << QStringList{"Agente", "Identificação"}
                                    << QStringList{"UserAgentEdit", "CallerIdEdit"};
    QTest::addRow("other") << "OtherGroupBox" << QStringList{"Porta", "STUN"} << QStringList{"SipPortEdit", "StunEdit"};
}

void TestSettingsForm::labels()
{
    QFETCH(QString, box);
    QFETCH(QStringList, captions);
    QFETCH(QStringList, controls);

    auto* group = control<QGroupBox>(qPrintable(box));
    QStringList shown;
    // Restricted to direct children, so labels nested inside other widgets are not counted. They
    // come in child order, which makes the order of the captions part of the comparison.
    for (const QLabel* label : group->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        shown.append(label->text());
    QCOMPARE(shown, captions);
    for (const QString& name : controls)
        QCOMPARE(control<QWidget>(qPrintable(name))->parentWidget(), group);
}

void TestSettingsForm::comboBoxesArePickOnly()
{
    const QList<QComboBox*> combos = form->findChildren<QComboBox*>();
    // Guards the loop below, which would pass without checking anything if no combo box were
    // found.
    QCOMPARE(combos.size(), 4);
    for (const QComboBox* combo : combos)
        QVERIFY2(!combo->isEditable(), qPrintable(combo->objectName()));
}

void TestSettingsForm::passwordsMasked()
{
    open();
    for (const char* name : {"RegPassEdit", "OutboundPasswordEdit"}) {
        auto* edit = control<QLineEdit>(name);
        edit->setText(QStringLiteral("abcd"));
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        // displayText is what the user sees, so four characters must appear as four asterisks.
        // This also fixes the mask character, which otherwise depends on the widget style.
        QCOMPARE(edit->displayText(), QStringLiteral("****"));
    }
    // The counterpart: a field next to the password stays readable.
    QCOMPARE(control<QLineEdit>("RegUserEdit")->echoMode(), QLineEdit::Normal);
}

void TestSettingsForm::tabOrder()
{
    // The dialog's direct children in the order Tab visits them (through their own controls).
    QStringList visited;
    // The focus chain is a ring, so the walk ends when it is back at the form. It includes hidden
    // widgets, so the result does not depend on what is currently on screen.
    for (QWidget* w = form->nextInFocusChain(); w != form.get(); w = w->nextInFocusChain()) {
        // Skips widgets that Tab does not stop at, such as plain labels.
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        QWidget* child = w;
        // Climbs from the focused control to the form's own child that contains it, for example
        // from RegUserEdit to RegistrarGroupBox. Controls placed directly on the form stand for
        // themselves.
        while (child->parentWidget() != form.get())
            child = child->parentWidget();
        // A run of controls in the same box is recorded once. If the order left a box and came
        // back to it, the name would appear a second time and the comparison would fail.
        if (visited.isEmpty() || visited.last() != child->objectName())
            visited.append(child->objectName());
    }
    const QStringList expected = {"DevicesGroupBox",
                                  "OtherGroupBox",
                                  "RegistrarGroupBox",
                                  "SoundGroupBox",
                                  "CodecGroupBox",
                                  "OutboundGroupBox",
                                  "IdentificationGroupBox",
                                  "OkButton",
                                  "CancelButton",
                                  "VideoDeviceComboBox",
                                  "LabelAddr",
                                  "LabelVersion",
                                  "Button1"};
    QCOMPARE(visited, expected);
}

void TestSettingsForm::enterDoesNotClose()
{
    open();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // Checked after the dialog is shown, because QDialog makes an auto-default button the default
    // one at that point. A default button would be pressed by Enter in a line edit and close the
    // dialog.
    for (const QPushButton* button : form->findChildren<QPushButton*>())
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));

    for (const char* name : {"SipPortEdit", "StunEdit", "RegUserEdit"}) {
        auto* edit = control<QLineEdit>(name);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        // The keypad key has its own key code, so it is tried separately from Return.
        QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    }
    QTest::keyClick(control<QListWidget>("CodecsListBox"), Qt::Key_Return);
    // This is the check that shows the dialog is still open. The result below cannot do so alone,
    // since 0 is both the starting value and QDialog::Rejected.
    QVERIFY(form->isVisible());
    QCOMPARE(form->result(), 0);
    QVERIFY(log.isEmpty());
}

void TestSettingsForm::escapeCancels()
{
    open();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    auto* edit = control<QLineEdit>("StunEdit");
    edit->setFocus();
    // Sent to the line edit that has the focus, so the key must pass from there to the dialog, as
    // it would for a user who presses it while typing.
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), int(QDialog::Rejected));
}

void TestSettingsForm::okAccepts()
{
    open();
    form->show();
    // A real mouse event, unlike click() on the button, so the button has to be shown and
    // reachable.
    QTest::mouseClick(control<QPushButton>("OkButton"), Qt::LeftButton);
    QVERIFY(!form->isVisible());
    QCOMPARE(form->result(), int(QDialog::Accepted));
    // Closing does not write: the settings command does, after OK.
    QVERIFY(log.isEmpty());
}

// A row gives the ticks for codecs A, B and C, the row to select (-1 for none) and the buttons to
// press, "u" for up and "d" for down. Expected are the codec string and the list afterwards.
void TestSettingsForm::codecString_data()
{
    QTest::addColumn<QList<int>>("ticks");
    QTest::addColumn<int>("select");
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("rows");

    QTest::addRow("A and C ticked") << QList<int>{1, 0, 1} << -1 << ""
                                    << "A|C|" << QStringList{"+A", "-B", "+C"};
    // C goes from A, B, C to A, C, B and then to C, A, B. The second press works just because the
    // selection moves along with C. B is unticked and left out, which gives "C|A|".
    QTest::addRow("C moved up twice") << QList<int>{1, 0, 1} << 2 << "uu"
                                      << "C|A|" << QStringList{"+C", "+A", "-B"};
    QTest::addRow("A moved down twice") << QList<int>{1, 0, 1} << 0 << "dd"
                                        << "C|A|" << QStringList{"-B", "+C", "+A"};
    QTest::addRow("up then down returns") << QList<int>{1, 1, 0} << 1 << "ud"
                                          << "A|B|" << QStringList{"+A", "+B", "-C"};
    // Nothing ticked gives an empty string rather than a single bar, and the setter is still
    // called with it.
    QTest::addRow("none ticked") << QList<int>{0, 0, 0} << -1 << ""
                                 << "" << QStringList{"-A", "-B", "-C"};
    QTest::addRow("all ticked") << QList<int>{1, 1, 1} << -1 << ""
                                << "A|B|C|" << QStringList{"+A", "+B", "+C"};
    // As with the other flags, a value other than zero counts as ticked.
    QTest::addRow("flag 2 ticks") << QList<int>{2, 0, 0} << -1 << ""
                                  << "A|" << QStringList{"+A", "-B", "-C"};
}

void TestSettingsForm::codecString()
{
    QFETCH(QList<int>, ticks);
    QFETCH(int, select);
    QFETCH(QString, clicks);
    QFETCH(QString, expected);
    QFETCH(QStringList, rows);

    config.codecs = {"A", "B", "C"};
    config.codecSelected = ticks;
    open();
    auto* list = control<QListWidget>("CodecsListBox");
    // With -1 the list is left as loading made it. Otherwise setCurrentRow also selects the row,
    // which the move buttons need.
    if (select >= 0)
        list->setCurrentRow(select);
    // Pressed one after another on the same list, so each press starts from the order and
    // selection that the previous one left.
    for (const QChar click : clicks)
        control<QPushButton>(click == u'u' ? "MoveUpButton" : "MoveDownButton")->click();

    QCOMPARE(codecRows(list), rows);
    // Read before saving, then compared with the setter's argument, so the string shown here and
    // the one written are the same.
    QCOMPARE(form->GetCodecsString(), expected);
    form->SetupUserInput();
    QCOMPARE(log.last(), QStringLiteral("Config.SetCodecOrder(%1,0)").arg(expected));
}

void TestSettingsForm::moveDoesNothing_data()
{
    QTest::addColumn<int>("select");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("button");

    // The first and last rows have no neighbour on that side, so the order must stay as it is
    // instead of wrapping around.
    QTest::addRow("Priorizar on the first") << 0 << true << "MoveUpButton";
    QTest::addRow("Despriorizar on the last") << 2 << true << "MoveDownButton";
    QTest::addRow("Priorizar with nothing selected") << -1 << false << "MoveUpButton";
    QTest::addRow("Despriorizar with nothing selected") << -1 << false << "MoveDownButton";
    // A list view keeps a current row without a selection, after the focus entered it for example.
    QTest::addRow("Priorizar on a current, unselected row") << 1 << false << "MoveUpButton";
    QTest::addRow("Despriorizar on a current, unselected row") << 0 << false << "MoveDownButton";
}

void TestSettingsForm::moveDoesNothing()
{
    QFETCH(int, select);
    QFETCH(bool, selected);
    QFETCH(QString, button);

    config.codecs = {"A", "B", "C"};
    config.codecSelected = {1, 0, 1};
    open();
    auto* list = control<QListWidget>("CodecsListBox");
    if (select >= 0) {
        // The selection flag decides what the buttons see: ClearAndSelect makes the row current
        // and selected, Clear makes it current with nothing selected. The buttons must go by the
        // selection.
        list->setCurrentRow(select, selected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear);
    }
    control<QPushButton>(qPrintable(button))->click();

    QCOMPARE(codecRows(list), (QStringList{"+A", "-B", "+C"}));
    // For the rows with -1 this also shows that loading leaves no codec current and that the
    // button does not pick one.
    QCOMPARE(list->currentRow(), select);
    QCOMPARE(list->selectedItems().size(), selected ? 1 : 0);
}

void TestSettingsForm::moveKeepsTickAndSelection()
{
    config.codecs = {"A", "B", "C", "D"};
    config.codecSelected = {1, 0, 1, 0};
    open();
    auto* list = control<QListWidget>("CodecsListBox");

    // The first argument is the present row and the second the row it ends up in: D goes from 3 to
    // 0 and the others shift down, giving D, A, B, C.
    form->MoveCodec(3, 0);
    QCOMPARE(codecRows(list), (QStringList{"-D", "+A", "-B", "+C"}));
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(list->selectedItems().value(0)->text(), QStringLiteral("D"));
    // The moved item must stay one the user can tick; without this flag its check box could no
    // longer be changed.
    QVERIFY(list->item(0)->flags() & Qt::ItemIsUserCheckable);

    // The target is the final position, counted after the item was taken out. A leaves D, A, B, C
    // and is put at 2 of D, B, C, which gives D, B, A, C and not D, A, B, C.
    form->MoveCodec(1, 2);
    QCOMPARE(codecRows(list), (QStringList{"-D", "-B", "+A", "+C"}));
    QCOMPARE(list->selectedItems().value(0)->text(), QStringLiteral("A"));
    QCOMPARE(form->GetCodecsString(), QStringLiteral("A|C|"));

    // Out of range moves are refused rather than losing an item.
    form->MoveCodec(5, 0);
    // The list has four rows, so the targets run from 0 to 3 and 4 is just past the end. Both
    // arguments have to be checked before the item is taken out of the list.
    form->MoveCodec(0, 4);
    QCOMPARE(codecRows(list), (QStringList{"-D", "-B", "+A", "+C"}));
}

// Four device lists times six cases, so that the combo boxes are held to the same matching rules.
// The index is the expected selection, with -1 for none, and the last column is what saving
// writes.
void TestSettingsForm::deviceSelection_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("active");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("stored");

    const QStringList lists = {"Playback", "Record", "NetworkInterface", "Video"};
    const QStringList devices = {"Alto-falantes", "Fone USB", "HDMI"};
    for (const QString& list : lists) {
        QTest::addRow("%s exact", qPrintable(list)) << list << devices << "HDMI" << 2 << "HDMI";
        // Names are compared without regard to case, and saving writes the spelling of the list:
        // "fone usb" comes back as "Fone USB".
        QTest::addRow("%s other case", qPrintable(list)) << list << devices << "fone usb" << 1 << "Fone USB";
        // A device that is not listed leaves the box without a selection instead of falling back
        // to the first entry. Saving then writes an empty name in place of "Bluetooth".
        QTest::addRow("%s absent", qPrintable(list)) << list << devices << "Bluetooth" << -1 << "";
        QTest::addRow("%s prefix only", qPrintable(list)) << list << devices << "Fone" << -1 << "";
        QTest::addRow("%s empty active", qPrintable(list)) << list << devices << "" << -1 << "";
        QTest::addRow("%s no devices", qPrintable(list)) << list << QStringList() << "HDMI" << -1 << "";
    }
}

void TestSettingsForm::deviceSelection()
{
    QFETCH(QString, list);
    QFETCH(QStringList, devices);
    QFETCH(QString, active);
    QFETCH(int, index);
    QFETCH(QString, stored);

    // Points at the configuration's own lists, so that one test body can fill whichever list the
    // row names.
    const QMap<QString, std::pair<QStringList*, const char*>> kinds = {
        {"Playback", {&config.playbackDevices, "SoundDeviceComboBox"}},
        {"Record", {&config.recordDevices, "RecordDeviceComboBox"}},
        {"NetworkInterface", {&config.networkInterfaces, "NetworkInterfaceComboBox"}},
        {"Video", {&config.videoDevices, "VideoDeviceComboBox"}}};
    const auto [names, comboName] = kinds.value(list);
    *names = devices;
    // The property names are not uniform: "Playback" becomes ActivePlaybackDevice, while
    // "NetworkInterface" becomes ActiveNetworkInterface without the ending.
    const QString property = QStringLiteral("Active%1%2").arg(list, list == "NetworkInterface" ? "" : "Device");
    config.values.insert(property, active);

    open();
    auto* combo = control<QComboBox>(comboName);
    // One entry per device and no extra one for "none"; a missing selection is expressed by the
    // index alone.
    QCOMPARE(combo->count(), devices.size());
    QCOMPARE(combo->currentIndex(), index);
    form->SetupUserInput();
    QCOMPARE(config.values.value(property), QVariant(stored));
}

QTEST_MAIN(TestSettingsForm)
#include "tst_settings_form.moc"
