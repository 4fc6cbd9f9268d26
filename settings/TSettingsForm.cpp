/*
 * Moves the engine configuration into the dialog's controls and back, and lets the operator
 * reorder codecs and register autostart. The constructor builds the controls and connects the
 * buttons; SetSettings then stores the configuration pointer and fills the controls. OK and Cancel
 * just close the dialog: nothing here calls SetupUserInput, so that is left to the code that
 * opened it. Both directions ask the configuration which keys are locked, and codec order and
 * ticks live in the list box until SetupUserInput reads them.
 */
#include "settings/TSettingsForm.h"

#include "core/VontelError.h"
#include "engine/IConfig.h"
#include "settings/AutostartEntry.h"
#include "settings/RunRegistry.h"
#include "settings/SettingsValues.h"
#include "settings/TSettingsFormUi.h"
#include "widgets/Guarded.h"
#include "widgets/MessageBoxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
using DeviceCount = int (IConfig::*)() const;
using DeviceName = QString (IConfig::*)(int) const;
using ActiveDevice = QString (IConfig::*)() const;

// Lists the devices and selects the active one by exact text, ignoring letter case; none when it is not listed.
void fillDeviceList(QComboBox* combo, const IConfig& config, DeviceCount count, DeviceName name, ActiveDevice active)
{
    // Emptied first, so that a second SetSettings replaces the entries instead of appending to
    // them.
    combo->clear();
    const int n = (config.*count)();
    for (int i = 0; i < n; ++i)
        combo->addItem((config.*name)(i));
    // Also undoes the combo box's own choice of its first item when the active name is not listed.
    if ((config.*count)() != 0)
        combo->setCurrentIndex(combo->findText((config.*active)(), Qt::MatchFixedString));
}

// The engine's flags are ints, so every non-zero value counts as ticked; the partial state is not
// produced.
Qt::CheckState tick(int flag)
{
    return flag != 0 ? Qt::Checked : Qt::Unchecked;
}
} // namespace

// The control pointers in ui are null until setupUi has run, so the connections have to come after
// it.
TSettingsForm::TSettingsForm(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<TSettingsFormUi>()), m_autostartFolder(defaultAutostartFolder())
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Configuração"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // A size in pixels rather than points keeps the text in step with the fixed pixel geometry of
    // the controls.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    // The width is the widest row plus its margins: the devices box starts at 8 and is 681 wide,
    // which ends at 689 and leaves 8 on the right.
    setFixedSize(697, 435);

    ui->setupUi(this);

    connect(ui->OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Button1Click reports failure by throwing, and Qt does not support exceptions that leave a
    // slot, so the handlers run through guarded instead of being connected directly.
    connect(ui->MoveUpButton, &QPushButton::clicked, this, [this] { guarded(this, [this] { MoveUpButtonClick(); }); });
    connect(ui->MoveDownButton, &QPushButton::clicked, this,
            [this] { guarded(this, [this] { MoveDownButtonClick(); }); });
    connect(ui->Button1, &QPushButton::clicked, this, [this] { guarded(this, [this] { Button1Click(); }); });
}

// Defined here because the unique_ptr needs the complete TSettingsFormUi to delete it, and the
// header only declares that type.
TSettingsForm::~TSettingsForm() = default;

// The settings pointer must not be null. It is kept, not owned, so the configuration has to
// outlive the last call of SetupUserInput.
void TSettingsForm::SetSettings(IConfig* settings, const QString& version, const QString& addr)
{
    Settings = settings;
    const IConfig& config = *settings;

    ui->StunEdit->setText(config.StunServer());
    ui->SipPortEdit->setText(QString::number(config.ListenPort()));
    ui->UserAgentEdit->setText(config.UserAgent());
    ui->CallerIdEdit->setText(config.CallerId());
    ui->RegDomainEdit->setText(config.RegDomain());
    ui->RegUserEdit->setText(config.RegUser());
    ui->RegPassEdit->setText(config.RegPass());
    ui->RegAuthIdEdit->setText(config.RegAuthId());
    ui->RegExpireEdit->setText(QString::number(config.RegExpire()));
    ui->OutboundProxyEdit->setText(config.ProxyDomain());
    ui->OutboundUserEdit->setText(config.ProxyUser());
    ui->OutboundPasswordEdit->setText(config.ProxyPass());

    ui->EchoCancelationCheckBox->setChecked(config.EchoCancelationEnabled() != 0);
    ui->NoiseReductionCheckBox->setChecked(config.NoiseReductionEnabled() != 0);
    ui->AutoGainControlCheckBox->setChecked(config.AutoGainControlEnabled() != 0);

    ui->LabelVersion->setText(version);
    ui->LabelAddr->setText(addr);

    // The engine's order is the priority order.
    ui->CodecsListBox->clear();
    for (int i = 0; i < config.CodecCount(); ++i) {
        // Constructing the item with the list as its parent appends it and gives the list
        // ownership, so no separate add or delete is needed.
        auto* item = new QListWidgetItem(config.CodecName(i), ui->CodecsListBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(tick(config.CodecSelected(i)));
    }

    // The three member pointers of a call must belong to the same kind of device. Count, name and
    // active getters have the same types for all four kinds, so the compiler would accept a mixed
    // set.
    fillDeviceList(ui->SoundDeviceComboBox, config, &IConfig::PlaybackDeviceCount, &IConfig::PlaybackDevice,
                   &IConfig::ActivePlaybackDevice);
    fillDeviceList(ui->RecordDeviceComboBox, config, &IConfig::RecordDeviceCount, &IConfig::RecordDevice,
                   &IConfig::ActiveRecordDevice);
    fillDeviceList(ui->NetworkInterfaceComboBox, config, &IConfig::NetworkInterfaceCount, &IConfig::NetworkInterface,
                   &IConfig::ActiveNetworkInterface);
    fillDeviceList(ui->VideoDeviceComboBox, config, &IConfig::VideoDeviceCount, &IConfig::VideoDevice,
                   &IConfig::ActiveVideoDevice);

    // What the administrator fixed is shown, not offered.
    for (const auto& [key, controls] : lockableControls()) {
        // Both states are set each time, so a control locked by an earlier SetSettings becomes
        // usable again, without its tooltip, once the lock is gone.
        const bool locked = config.IsLocked(QLatin1String(key));
        for (QWidget* control : controls) {
            control->setEnabled(!locked);
            control->setToolTip(locked ? QStringLiteral("Definida pelo administrador") : QString());
        }
    }
}

// The keys must match those SetupUserInput asks about, otherwise a control could look editable
// while its value is dropped, or the reverse. RegAuthId has to stay out of this table: SetSettings
// enables the controls of every unlocked key and would undo the disabling done in setupUi.
QList<QPair<const char*, QList<QWidget*>>> TSettingsForm::lockableControls() const
{
    return {
        {"StunServer", {ui->StunEdit}},
        {"ListenPort", {ui->SipPortEdit}},
        {"ActivePlaybackDevice", {ui->SoundDeviceComboBox}},
        {"ActiveRecordDevice", {ui->RecordDeviceComboBox}},
        {"ActiveNetworkInterface", {ui->NetworkInterfaceComboBox}},
        {"ActiveVideoDevice", {ui->VideoDeviceComboBox}},
        {"EchoCancelationEnabled", {ui->EchoCancelationCheckBox}},
        {"NoiseReductionEnabled", {ui->NoiseReductionCheckBox}},
        {"AutoGainControlEnabled", {ui->AutoGainControlCheckBox}},
        {"UserAgent", {ui->UserAgentEdit}},
        {"CallerId", {ui->CallerIdEdit}},
        {"RegDomain", {ui->RegDomainEdit}},
        {"RegUser", {ui->RegUserEdit}},
        {"RegExpire", {ui->RegExpireEdit}},
        {"ProxyDomain", {ui->OutboundProxyEdit}},
        {"ProxyUser", {ui->OutboundUserEdit}},
        {"CodecOrder", {ui->CodecsListBox, ui->MoveUpButton, ui->MoveDownButton}},
    };
}

void TSettingsForm::SetupUserInput()
{
    // Still null when SetSettings was never called; there is then nothing to write to.
    if (!Settings)
        return;
    IConfig& config = *Settings;

    // A locked setting keeps the administrator's value: its control may show another (a device not listed here).
    const auto open = [&config](const char* key) { return !config.IsLocked(QLatin1String(key)); };
    if (open("StunServer"))
        config.SetStunServer(ui->StunEdit->text());
    // The field holds free text, so the number goes through parseIntegerField, as the registration
    // expiry does below.
    if (open("ListenPort"))
        config.SetListenPort(parseIntegerField(ui->SipPortEdit->text()));
    if (open("ActivePlaybackDevice"))
        config.SetActivePlaybackDevice(ui->SoundDeviceComboBox->currentText());
    if (open("ActiveRecordDevice"))
        config.SetActiveRecordDevice(ui->RecordDeviceComboBox->currentText());
    if (open("ActiveNetworkInterface"))
        config.SetActiveNetworkInterface(ui->NetworkInterfaceComboBox->currentText());
    if (open("ActiveVideoDevice"))
        config.SetActiveVideoDevice(ui->VideoDeviceComboBox->currentText());
    if (open("EchoCancelationEnabled"))
        config.SetEchoCancelationEnabled(ui->EchoCancelationCheckBox->isChecked() ? 1 : 0);
    if (open("NoiseReductionEnabled"))
        config.SetNoiseReductionEnabled(ui->NoiseReductionCheckBox->isChecked() ? 1 : 0);
    if (open("AutoGainControlEnabled"))
        config.SetAutoGainControlEnabled(ui->AutoGainControlCheckBox->isChecked() ? 1 : 0);
    if (open("UserAgent"))
        config.SetUserAgent(ui->UserAgentEdit->text());
    if (open("CallerId"))
        config.SetCallerId(ui->CallerIdEdit->text());
    if (open("RegDomain"))
        config.SetRegDomain(ui->RegDomainEdit->text());
    if (open("RegUser"))
        config.SetRegUser(ui->RegUserEdit->text());
    // The passwords have no entry in lockableControls, so their controls stay enabled and both are
    // written back without asking for a lock.
    config.SetRegPass(ui->RegPassEdit->text());
    if (open("RegAuthId"))
        config.SetRegAuthId(ui->RegAuthIdEdit->text());
    if (open("RegExpire"))
        config.SetRegExpire(parseIntegerField(ui->RegExpireEdit->text()));
    if (open("ProxyDomain"))
        config.SetProxyDomain(ui->OutboundProxyEdit->text());
    if (open("ProxyUser"))
        config.SetProxyUser(ui->OutboundUserEdit->text());
    config.SetProxyPass(ui->OutboundPasswordEdit->text());
    // The selection reaches the engine only through membership in the order string.
    if (open("CodecOrder"))
        config.SetCodecOrder(GetCodecsString(), 0);
}

// Rows are read from top to bottom, so list position becomes priority. With A ticked, B unticked
// and C ticked, the names passed on are A and C; B's place in the list is not recorded.
QString TSettingsForm::GetCodecsString() const
{
    QStringList ticked;
    for (int i = 0; i < ui->CodecsListBox->count(); ++i) {
        const QListWidgetItem* item = ui->CodecsListBox->item(i);
        if (item->checkState() == Qt::Checked)
            ticked.append(item->text());
    }
    return codecOrderString(ticked);
}

// newIndex is the row the codec has after the move, counted with the item already taken out.
// Moving 0 to 2 in A, B, C leaves B, C, and inserting at 2 gives B, C, A. An index outside the
// list changes nothing.
void TSettingsForm::MoveCodec(int oldIndex, int newIndex)
{
    QListWidget* list = ui->CodecsListBox;
    if (oldIndex < 0 || oldIndex >= list->count() || newIndex < 0 || newIndex >= list->count())
        return;
    // The item keeps its text and tick; selecting it again lets repeated clicks move the same codec.
    QListWidgetItem* item = list->takeItem(oldIndex);
    // takeItem handed ownership to this function; inserting the item gives it back to the list.
    // Returning between the two would leak it and lose the codec.
    list->insertItem(newIndex, item);
    list->setCurrentRow(newIndex);
}

// The current row of a list view can exist without a selection (the view sets one on focus): only a
// selected codec moves.
int TSettingsForm::selectedCodecIndex() const
{
    // The list allows a single selection, so the first entry is the only one.
    const QList<QListWidgetItem*> selected = ui->CodecsListBox->selectedItems();
    return selected.isEmpty() ? -1 : ui->CodecsListBox->row(selected.first());
}

void TSettingsForm::MoveUpButtonClick()
{
    const int index = selectedCodecIndex();
    // One test covers both cases without a move: -1 when nothing is selected, and 0 for the codec
    // already on top.
    if (index >= 1)
        MoveCodec(index, index - 1);
}

void TSettingsForm::MoveDownButtonClick()
{
    const int index = selectedCodecIndex();
    // The lower bound is needed because -1 would pass the upper test. With four codecs the last
    // row is 3, and 3 < 3 is false, so the bottom codec stays.
    if (index >= 0 && index < ui->CodecsListBox->count() - 1)
        MoveCodec(index, index + 1);
}

// Takes the path of the running program and registers it by the platform's own means: a Run value
// on Windows, an entry in m_autostartFolder elsewhere. An empty path skips the write and ends in
// the same failure as a write that did not succeed.
void TSettingsForm::Button1Click()
{
    const QString program = QCoreApplication::applicationFilePath();
    QString reason;
#ifdef Q_OS_WIN
    // Qt returns the path with forward slashes; the Run value gets it with backslashes.
    const bool written = !program.isEmpty() && WriteRunValue(QStringLiteral("VONTEL"),
                                                             runValueData(QDir::toNativeSeparators(program)), &reason);
#else
    const bool written = !program.isEmpty() && writeAutostartEntry(m_autostartFolder, program, &reason);
#endif
    if (!written) {
        // The detailed reason goes to the log alone, while the exception carries the short text
        // meant for the operator.
        qWarning("Autostart entry not written: %s", qPrintable(reason));
        throw VontelError(QStringLiteral("Execute como Administrador"));
    }
    MessageBoxes::showInformation(this, QStringLiteral("Aplicativo Configurado para Iniciar com o Windows"));
}
