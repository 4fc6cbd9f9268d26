/*
 * Creates the controls of the settings dialog at fixed pixel positions and stores their pointers
 * in the struct. Small helpers make one kind of control each, and setupUi calls them group by
 * group, so a group box exists before the controls placed in it. Positions count from the parent's
 * corner: moving a group box moves its contents along. The tab order and the text limit come last
 * because they need the finished controls.
 */
#include "settings/TSettingsFormUi.h"

#include "engine/IConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
// The parent given to the constructor owns the widget and deletes it, so callers keep plain
// pointers. Widget can be any class that is constructible from a parent alone.
template <typename Widget> Widget* place(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QGroupBox* groupBox(QWidget* parent, const char* name, const QString& caption, int left, int top, int width, int height)
{
    auto* box = place<QGroupBox>(parent, name, left, top, width, height);
    box->setTitle(caption);
    return box;
}

// Returns nothing because captions are not changed after creation. The size is the same for all,
// so a caption that needs more than 64 pixels is cut off.
void label(QWidget* parent, const char* name, const QString& caption, int left, int top)
{
    auto* text = place<QLabel>(parent, name, left, top, 64, 13);
    text->setText(caption);
}

// A captioned edit on one row of a group box: caption at the left, edit beside it.
QLineEdit* editRow(QWidget* box, const char* labelName, const QString& caption, const char* editName, int top)
{
    // The caption is 13 high and the edit 21, so 4 pixels down, half the difference of 8, centres
    // them on each other.
    label(box, labelName, caption, 8, top + 4);
    // The caption ends at 8 + 64 = 72, which leaves a gap of 4 before the edit. The edit ends at
    // 76 + 125 = 201, 8 short of the 209 wide group boxes that use these rows.
    return place<QLineEdit>(box, editName, 76, top, 125, 21);
}

// The operator picks a listed item and cannot type one.
QComboBox* deviceList(QWidget* parent, const char* name, int left, int top, int width)
{
    auto* combo = place<QComboBox>(parent, name, left, top, width, 21);
    combo->setEditable(false);
    return combo;
}

// Returns the edit it was given, so that it can be wrapped around editRow in one expression.
QLineEdit* passwordEdit(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // The style property takes a character code; 42 is the asterisk, shown in place of the style's
    // own mask character.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return edit;
}

// No button is the default and none becomes one with the focus, so Enter never closes the dialog.
QPushButton* button(QWidget* parent, const char* name, const QString& caption, int left, int top, int width)
{
    auto* pushButton = place<QPushButton>(parent, name, left, top, width, 25);
    pushButton->setText(caption);
    pushButton->setAutoDefault(false);
    pushButton->setDefault(false);
    return pushButton;
}

// A read-only edit rather than a label, so the text can still be selected and copied. Left and top
// are fixed: two fields made here lie on the same spot, and just one of them should be visible.
QLineEdit* readOnlyField(QWidget* parent, const char* name, const QString& text, int width)
{
    auto* field = place<QLineEdit>(parent, name, 8, 407, width, 21);
    field->setReadOnly(true);
    field->setText(text);
    return field;
}
} // namespace

// Has to run once, before any of the pointers is used. An edit added later must be created above
// the closing loop, which searches the group boxes too; otherwise it misses the length limit. That
// limit also cuts longer texts set from code.
void TSettingsFormUi::setupUi(QDialog* dialog)
{
    DevicesGroupBox = groupBox(dialog, "DevicesGroupBox", QStringLiteral("Configurações"), 8, 8, 681, 70);
    label(DevicesGroupBox, "SoundDeviceLabel", QStringLiteral("Audio"), 8, 24);
    SoundDeviceComboBox = deviceList(DevicesGroupBox, "SoundDeviceComboBox", 8, 40, 137);
    label(DevicesGroupBox, "RecordDeviceLabel", QStringLiteral("Microfone"), 152, 24);
    RecordDeviceComboBox = deviceList(DevicesGroupBox, "RecordDeviceComboBox", 152, 40, 137);
    label(DevicesGroupBox, "NetworkInterfaceLabel", QStringLiteral("Interface"), 296, 24);
    NetworkInterfaceComboBox = deviceList(DevicesGroupBox, "NetworkInterfaceComboBox", 296, 40, 129);
    // The combo box for this caption is made further down as a child of the dialog, so its
    // position includes the box's own corner: 8 + 432 = 440 across and 8 + 40 = 48 down.
    label(DevicesGroupBox, "VideoDeviceLabel", QStringLiteral("Video"), 432, 24);

    // The rows are 24 apart: 21 for the edit and a gap of 3. The fifth starts at 112 and ends at
    // 133, inside the height of 145.
    RegistrarGroupBox = groupBox(dialog, "RegistrarGroupBox", QString(), 8, 80, 209, 145);
    RegDomainEdit = editRow(RegistrarGroupBox, "RegDomainLabel", QStringLiteral("IP:"), "RegDomainEdit", 16);
    RegUserEdit = editRow(RegistrarGroupBox, "RegUserLabel", QStringLiteral("Usuário"), "RegUserEdit", 40);
    RegPassEdit = passwordEdit(editRow(RegistrarGroupBox, "RegPassLabel", QStringLiteral("Senha"), "RegPassEdit", 64));
    RegAuthIdEdit = editRow(RegistrarGroupBox, "RegAuthIdLabel", QStringLiteral("Auth Id"), "RegAuthIdEdit", 88);
    // Shown, but the account's authentication id is not the operator's to change.
    RegAuthIdEdit->setEnabled(false);
    RegExpireEdit = editRow(RegistrarGroupBox, "RegExpireLabel", QStringLiteral("Limite"), "RegExpireEdit", 112);

    OutboundGroupBox = groupBox(dialog, "OutboundGroupBox", QStringLiteral("Outbound Proxy"), 8, 232, 209, 97);
    OutboundProxyEdit =
        editRow(OutboundGroupBox, "OutboundProxyLabel", QStringLiteral("Proxy"), "OutboundProxyEdit", 20);
    OutboundUserEdit =
        editRow(OutboundGroupBox, "OutboundUserLabel", QStringLiteral("Usuário"), "OutboundUserEdit", 44);
    OutboundPasswordEdit = passwordEdit(
        editRow(OutboundGroupBox, "OutboundPasswordLabel", QStringLiteral("Senha"), "OutboundPasswordEdit", 68));

    IdentificationGroupBox = groupBox(dialog, "IdentificationGroupBox", QString(), 8, 328, 209, 73);
    UserAgentEdit = editRow(IdentificationGroupBox, "UserAgentLabel", QStringLiteral("Agente"), "UserAgentEdit", 16);
    CallerIdEdit =
        editRow(IdentificationGroupBox, "CallerIdLabel", QStringLiteral("Identificação"), "CallerIdEdit", 40);

    // The three columns under the devices box are 7 apart: 8 + 209 = 217, then 224 + 225 = 449,
    // then 456 + 233 = 689, the devices box's right edge. Widening one means shifting those to its
    // right.
    SoundGroupBox = groupBox(dialog, "SoundGroupBox", QString(), 224, 80, 225, 145);
    EchoCancelationCheckBox = place<QCheckBox>(SoundGroupBox, "EchoCancelationCheckBox", 16, 24, 193, 17);
    EchoCancelationCheckBox->setText(QStringLiteral("Cancelamento de Echo"));
    NoiseReductionCheckBox = place<QCheckBox>(SoundGroupBox, "NoiseReductionCheckBox", 16, 56, 193, 17);
    NoiseReductionCheckBox->setText(QStringLiteral("Redução de Ruido"));
    AutoGainControlCheckBox = place<QCheckBox>(SoundGroupBox, "AutoGainControlCheckBox", 16, 88, 193, 17);
    AutoGainControlCheckBox->setText(QStringLiteral("Auto Ajuste"));

    OtherGroupBox = groupBox(dialog, "OtherGroupBox", QString(), 224, 232, 225, 169);
    label(OtherGroupBox, "SipPortLabel", QStringLiteral("Porta"), 16, 24);
    SipPortEdit = place<QLineEdit>(OtherGroupBox, "SipPortEdit", 64, 20, 145, 21);
    // The standard SIP port, shown until SetSettings puts the configured one here.
    SipPortEdit->setText(QStringLiteral("5060"));
    label(OtherGroupBox, "StunLabel", QStringLiteral("STUN"), 16, 56);
    StunEdit = place<QLineEdit>(OtherGroupBox, "StunEdit", 64, 52, 145, 21);

    CodecGroupBox = groupBox(dialog, "CodecGroupBox", QStringLiteral("Codec"), 456, 80, 233, 321);
    MoveUpButton = button(CodecGroupBox, "MoveUpButton", QStringLiteral("Priorizar"), 8, 20, 105);
    MoveDownButton = button(CodecGroupBox, "MoveDownButton", QStringLiteral("Despriorizar"), 120, 20, 105);
    CodecsListBox = place<QListWidget>(CodecGroupBox, "CodecsListBox", 8, 52, 217, 261);
    // selectedCodecIndex in the form takes the first selected item as the one to move and relies
    // on there being no more than one.
    CodecsListBox->setSelectionMode(QAbstractItemView::SingleSelection);

    // Created after the devices box so that it lies over it, beside its "Video" caption.
    VideoDeviceComboBox = deviceList(dialog, "VideoDeviceComboBox", 440, 48, 241);

    LabelAddr = readOnlyField(dialog, "LabelAddr", QStringLiteral("Address"), 305);
    // An edit paints its background with the Base colour. Giving it the Button colour makes the
    // address look like part of the dialog instead of a field to fill in. The palette is a copy,
    // so it has to be set back.
    QPalette face = LabelAddr->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    LabelAddr->setPalette(face);
    LabelVersion = readOnlyField(dialog, "LabelVersion", QStringLiteral("Version"), 209);
    // It would otherwise cover the address field, being created later at the same position. The
    // form still fills in its text.
    LabelVersion->setVisible(false);

    Button1 = button(dialog, "Button1", QStringLiteral("Auto Inicialização"), 321, 405, 128);
    // OK ends at 534 + 75 = 609 and Cancel starts 5 further on, ending at 614 + 75 = 689, in line
    // with the boxes above.
    OkButton = button(dialog, "OkButton", QStringLiteral("OK"), 534, 405, 75);
    CancelButton = button(dialog, "CancelButton", QStringLiteral("Cancelar"), 614, 405, 75);

    // The order differs from the order of creation, which Qt would follow by default. A new
    // control that takes the focus needs a place here. Tab skips the disabled RegAuthIdEdit and
    // the hidden LabelVersion, but they still hold their places in the chain.
    const QList<QWidget*> tabOrder = {SoundDeviceComboBox,
                                      RecordDeviceComboBox,
                                      NetworkInterfaceComboBox,
                                      SipPortEdit,
                                      StunEdit,
                                      RegDomainEdit,
                                      RegUserEdit,
                                      RegPassEdit,
                                      RegAuthIdEdit,
                                      RegExpireEdit,
                                      EchoCancelationCheckBox,
                                      NoiseReductionCheckBox,
                                      AutoGainControlCheckBox,
                                      MoveUpButton,
                                      MoveDownButton,
                                      CodecsListBox,
                                      OutboundProxyEdit,
                                      OutboundUserEdit,
                                      OutboundPasswordEdit,
                                      UserAgentEdit,
                                      CallerIdEdit,
                                      OkButton,
                                      CancelButton,
                                      VideoDeviceComboBox,
                                      LabelAddr,
                                      LabelVersion,
                                      Button1};
    // Each call links one neighbouring pair, so the loop starts at 1 and 27 controls take 26
    // calls. The pairs must run from first to last for the chain to hold.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // No setting holds more; the engine refuses longer texts from its file too.
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
        edit->setMaxLength(IConfig::MaxTextLength);
}
