/*
 * Checks that settings locked by a machine-wide file show as disabled controls in the settings
 * dialog and survive its write-back. Each test writes a machine file and an operator file, loads
 * them through load(), hands the EngineConfig to a TSettingsForm and then inspects widgets or
 * configuration. The environment set in initTestCase() must be in place before the first load, and
 * cleanup() removes the machine file so that one row's lock does not reach the next. Both tests
 * skip unless they run as root.
 */
#include "engine/linphone/EngineConfig.h"
#include "settings/TSettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// The settings dialog over a real engine configuration whose machine-wide file locks some settings.
class TestSettingsLocks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void lockedControlIsDisabled_data();
    void lockedControlIsDisabled();
    void okKeepsLockedValues();

private:
    // Loads the operator's file beneath a machine file root alone can change; false when not root.
    bool load(EngineConfig* config, const QByteArray& machine, const QByteArray& operatorFile);

    QTemporaryDir m_xdg;
    QTemporaryDir m_home;
};

void TestSettingsLocks::initTestCase()
{
    QVERIFY(m_xdg.isValid() && m_home.isValid());
    // Replaces the whole search list for this process, so a vontel.ini installed on the host
    // through that list cannot influence the results.
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(m_xdg.path()));
}

void TestSettingsLocks::cleanup()
{
    // Runs after each data row as well. The operator's file may stay, because load() truncates it
    // when opening it for writing.
    QDir(m_xdg.filePath(QStringLiteral("vontel"))).removeRecursively();
}

bool TestSettingsLocks::load(EngineConfig* config, const QByteArray& machine, const QByteArray& operatorFile)
{
    if (::geteuid() != 0)
        return false;
    const QString machineFile = m_xdg.filePath(QStringLiteral("vontel/vontel.ini"));
    const QString file = m_home.filePath(QStringLiteral("vontel.ini"));
    QDir().mkpath(m_xdg.filePath(QStringLiteral("vontel")));
    // Each QFile closes at the end of its pass, which flushes the content before the permissions
    // are set and Load() reads it.
    for (const auto& [name, content] : {std::pair{machineFile, machine}, std::pair{file, operatorFile}}) {
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(content);
    }
    // Set explicitly because a permissive umask could otherwise leave the file writable by group
    // or others.
    QFile::setPermissions(machineFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    config->SetAvailableCodecs({QStringLiteral("opus/48000"), QStringLiteral("PCMU/8000")});
    // Offering just this one device is what makes "Headset USB" in okKeepsLockedValues() a device
    // missing from the list.
    config->SetPlaybackDevices({QStringLiteral("Alto-falantes")});
    return config->Load(file) > 0;
}

void TestSettingsLocks::lockedControlIsDisabled_data()
{
    // The key goes into the Locked= line; the controls are the object names expected to be
    // disabled by it.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("controls");
    QTest::addRow("registrar") << "RegDomain" << QStringList{"RegDomainEdit"};
    QTest::addRow("port") << "ListenPort" << QStringList{"SipPortEdit"};
    QTest::addRow("echo cancelation") << "EchoCancelationEnabled" << QStringList{"EchoCancelationCheckBox"};
    QTest::addRow("playback device") << "ActivePlaybackDevice" << QStringList{"SoundDeviceComboBox"};
    QTest::addRow("codecs") << "CodecOrder" << QStringList{"CodecsListBox", "MoveUpButton", "MoveDownButton"};
}

void TestSettingsLocks::lockedControlIsDisabled()
{
    QFETCH(QString, key);
    QFETCH(QStringList, controls);
    EngineConfig config;
    // For the "port" row this yields Locked=ListenPort, so SipPortEdit must be disabled while
    // RegDomainEdit stays enabled, although RegDomain also comes from the machine file.
    if (!load(&config, "[VONTEL]\nRegDomain=pbx.example.org\nLocked=" + key.toUtf8() + "\n", "[VONTEL]\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    TSettingsForm form;
    form.SetSettings(&config, QStringLiteral("Engine"), QStringLiteral("127.0.0.1"));
    const QStringList others = {
        "RegDomainEdit",       "RegUserEdit",   "RegPassEdit",  "SipPortEdit",          "EchoCancelationCheckBox",
        "SoundDeviceComboBox", "CodecsListBox", "MoveUpButton", "OutboundPasswordEdit", "StunEdit"};
    for (const QString& name : others) {
        auto* control = form.findChild<QWidget*>(name);
        QVERIFY2(control, qPrintable(name));
        const bool locked = controls.contains(name);
        // Enabled must be the exact opposite of locked, so a lock that spills over to an unrelated
        // control fails too. The form need not be shown for this.
        QVERIFY2(control->isEnabled() != locked, qPrintable(name));
        QCOMPARE(control->toolTip(), locked ? QStringLiteral("Definida pelo administrador") : QString());
    }
    // Holds in every row: the operator's file sets no RegDomain, so the machine's value applies
    // whether or not it is locked.
    QCOMPARE(form.findChild<QLineEdit*>(QStringLiteral("RegDomainEdit"))->text(), QStringLiteral("pbx.example.org"));
    // The dialog's own rule stands: the authentication id is never editable.
    QVERIFY(!form.findChild<QWidget*>(QStringLiteral("RegAuthIdEdit"))->isEnabled());
}

// OK writes back what the operator may change; a locked setting keeps the machine's value even where its control
// cannot show it (a device this machine does not list).
void TestSettingsLocks::okKeepsLockedValues()
{
    EngineConfig config;
    if (!load(&config,
              "[VONTEL]\nRegDomain=pbx.example.org\nActivePlaybackDevice=Headset USB\nCodecOrder=PCMU/8000|\n"
              "Locked=RegDomain,ActivePlaybackDevice,CodecOrder\n",
              "[VONTEL]\nRegUser=2001\n"))
        QSKIP("the machine file counts only when root owns it; CI runs as root");
    TSettingsForm form;
    // The form works on this object until SetupUserInput(), so config is declared first and
    // outlives it.
    form.SetSettings(&config, QStringLiteral("Engine"), QStringLiteral("127.0.0.1"));
    QCOMPARE(form.findChild<QComboBox*>(QStringLiteral("SoundDeviceComboBox"))->currentIndex(), -1);
    // setText() works on a disabled widget too, so this puts a differing value in the form and
    // tests the write-back itself, not just the disabled state.
    form.findChild<QLineEdit*>(QStringLiteral("RegDomainEdit"))->setText(QStringLiteral("other.example.org"));
    form.findChild<QLineEdit*>(QStringLiteral("RegUserEdit"))->setText(QStringLiteral("2002"));
    form.findChild<QListWidget*>(QStringLiteral("CodecsListBox"))->item(0)->setCheckState(Qt::Unchecked);
    form.SetupUserInput();
    QCOMPARE(config.RegDomain(), QStringLiteral("pbx.example.org"));
    QCOMPARE(config.ActivePlaybackDevice(), QStringLiteral("Headset USB"));
    QCOMPARE(config.CodecOrder(), QStringLiteral("PCMU/8000|"));
    // The unlocked setting goes from 2001 to 2002, which proves that the write-back ran and the
    // checks above did not pass merely because nothing was stored.
    QCOMPARE(config.RegUser(), QStringLiteral("2002"));
}

QTEST_MAIN(TestSettingsLocks)
#include "tst_settings_locks.moc"
