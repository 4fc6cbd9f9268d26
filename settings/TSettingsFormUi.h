/*
 * Holds pointers to the dialog's controls so that the form can reach them by name. They are null
 * until setupUi has created the controls, and they do not own them: the widgets belong to the
 * dialog or to a group box in it.
 */
#pragma once

class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

// The settings dialog's controls. Built in code because every control has a fixed place.
struct TSettingsFormUi
{
    QGroupBox* DevicesGroupBox = nullptr;
    QComboBox* SoundDeviceComboBox = nullptr;
    QComboBox* RecordDeviceComboBox = nullptr;
    QComboBox* NetworkInterfaceComboBox = nullptr;

    QGroupBox* RegistrarGroupBox = nullptr;
    QLineEdit* RegDomainEdit = nullptr;
    QLineEdit* RegUserEdit = nullptr;
    QLineEdit* RegPassEdit = nullptr;
    QLineEdit* RegAuthIdEdit = nullptr;
    QLineEdit* RegExpireEdit = nullptr;

    QGroupBox* OutboundGroupBox = nullptr;
    QLineEdit* OutboundProxyEdit = nullptr;
    QLineEdit* OutboundUserEdit = nullptr;
    QLineEdit* OutboundPasswordEdit = nullptr;

    QGroupBox* IdentificationGroupBox = nullptr;
    QLineEdit* UserAgentEdit = nullptr;
    QLineEdit* CallerIdEdit = nullptr;

    QGroupBox* SoundGroupBox = nullptr;
    QCheckBox* EchoCancelationCheckBox = nullptr;
    QCheckBox* NoiseReductionCheckBox = nullptr;
    QCheckBox* AutoGainControlCheckBox = nullptr;

    QGroupBox* OtherGroupBox = nullptr;
    QLineEdit* SipPortEdit = nullptr;
    QLineEdit* StunEdit = nullptr;

    QGroupBox* CodecGroupBox = nullptr;
    QPushButton* MoveUpButton = nullptr;
    QPushButton* MoveDownButton = nullptr;
    QListWidget* CodecsListBox = nullptr;

    // A child of the dialog, not of DevicesGroupBox, so disabling or hiding that box would leave
    // it as it is.
    QComboBox* VideoDeviceComboBox = nullptr;
    // An edit despite its name, and read-only.
    QLineEdit* LabelAddr = nullptr;
    QLineEdit* LabelVersion = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* OkButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void setupUi(QDialog* dialog);
};
