#include "app/TSipPhoneForm.h"

#include "app/TSipPhoneFormUi.h"
#include "app/VideoPanels.h"
#include "core/Version.h"
#include "data/DatabaseWait.h"
#include "data/TCallHistory.h"
#include "data/TContactsQuery.h"
#include "data/TContactsTab.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "data/THistoryTab.h"
#include "telephony/TIncomingCallForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>

TSipPhoneForm::TSipPhoneForm(KestPhoneFactory factory, const VontelPaths& paths, QWidget* parent,
                             EngineStart engineStart)
    : QMainWindow(parent), m_factory(std::move(factory)), m_paths(paths), ui(std::make_unique<TSipPhoneFormUi>()),
      m_engineStartPending(engineStart == EngineStart::AfterFirstPaint)
{
    setObjectName(QStringLiteral("SipPhoneForm"));
    setWindowTitle(QStringLiteral("SOFTPHONE - ") + QLatin1String(VontelVersion));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    ui->setupUi(this);
    CreateDataParts();
    bindControls();
    bindCallModel();
    bindDataControls();
    installDefaultKey();
    FormCreate();
}

TSipPhoneForm::~TSipPhoneForm()
{
    DatabaseWait::setHook({});
    // The tabs are destroyed with the window's widgets, after the connection and the lists they show.
    ui->ContactsTab->detach();
    ui->ReceivedTab->detach();
    ui->PlacedTab->detach();
}

void TSipPhoneForm::setOuterWidth(int width)
{
    setFixedSize(width, menuBar()->sizeHint().height() + 498);
}

void TSipPhoneForm::bindControls()
{
    bindGuarded(ui->StartCallBtn, &QPushButton::clicked, &TSipPhoneForm::StartCallBtnClick);
    bindGuarded(ui->SendTextButton, &QPushButton::clicked, &TSipPhoneForm::SendTextButtonClick);
    bindGuarded(ui->TransferButton, &QPushButton::clicked, &TSipPhoneForm::TransferButtonClick);
    bindGuarded(ui->JoinButton, &QPushButton::clicked, &TSipPhoneForm::JoinButtonClick);
    bindGuarded(ui->PlayButton, &QPushButton::clicked, &TSipPhoneForm::PlayButtonClick);
    bindGuarded(ui->RecButton, &QPushButton::clicked, &TSipPhoneForm::RecButtonClick);
    bindGuarded(ui->HoldButton, &QPushButton::clicked, &TSipPhoneForm::HoldButtonClick);
    bindGuarded(ui->buttonExpand, &QPushButton::clicked, &TSipPhoneForm::buttonExpandClick);

    const QList<QPushButton*> lines = {ui->Line1Button, ui->Line2Button, ui->Line3Button,
                                       ui->Line4Button, ui->Line5Button, ui->Line6Button};
    for (int i = 0; i < lines.size(); ++i) {
        connect(lines[i], &QPushButton::clicked, this, [this, i] { guarded(this, [&] { SelectLine(i + 1); }); });
    }
    for (QPushButton* key : ui->DtmfKeys) {
        connect(key, &QPushButton::clicked, this,
                [this, key] { guarded(this, [&] { SendKeypadTone(key->text()); }); });
    }

    bindGuarded(ui->SoundVolumeBar, &QSlider::valueChanged, &TSipPhoneForm::SoundVolumeBarChange);
    bindGuarded(ui->RecordVolumeBar, &QSlider::valueChanged, &TSipPhoneForm::RecordVolumeBarChange);
    bindGuarded(ui->SpeakerVolumeBox, &QCheckBox::clicked, &TSipPhoneForm::SpeakerVolumeBoxClick);
    bindGuarded(ui->MicrophoneVolumeBox, &QCheckBox::clicked, &TSipPhoneForm::MicrophoneVolumeBoxClick);

    bindGuarded(ui->SettingsMenu, &QAction::triggered, &TSipPhoneForm::SettingsMenuClick);
    bindGuarded(ui->Reinicializao1, &QAction::triggered, &TSipPhoneForm::Reinicializao1Click);
    bindGuarded(ui->MinimizareManteremBackground1, &QAction::triggered,
                &TSipPhoneForm::MinimizareManteremBackground1Click);
    bindGuarded(ui->FinalizareFecharaConexo1, &QAction::triggered, &TSipPhoneForm::FinalizareFecharaConexo1Click);
}

// Enter presses the default button: the focused button when a button has the focus, else the call button.
void TSipPhoneForm::installDefaultKey()
{
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Only a push button takes Enter; on a check box (mute) it would toggle it unseen.
            auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            QAbstractButton* target = focused ? focused : ui->StartCallBtn;
            if (target->isEnabled() && target->isVisible())
                target->click();
        });
    }
}

// The call model takes the engine's events; the window keeps only the levels, which only its bars show.
void TSipPhoneForm::AttachEngineHandlers()
{
    m_calls->AttachEngineHandlers();
    connect(KestPhone.get(), &IKestPhone::OnVolumeUpdated, this, [this](int IsMicrophone, int Level) {
        guarded(this, [&] { KestPhone_OnVolumeUpdated(IsMicrophone, Level); });
    });
}

// Without an engine or lines the phone controls would act on nothing: they stay disabled.
void TSipPhoneForm::DisableEngineControls()
{
    const QList<QWidget*> phone = {ui->AddressComboBox, ui->StartCallBtn, ui->SendTextButton, ui->TransferButton,
                                   ui->JoinButton,      ui->PlayButton,   ui->RecButton,      ui->HoldButton};
    for (QWidget* widget : phone)
        widget->setEnabled(false);
    ui->LineButtonsGroupBox->setEnabled(false);
    ui->CallPanel->setEnabled(false);
    ui->SettingsMenu->setEnabled(false);
    ui->Reinicializao1->setEnabled(false);
}
