#include "app/TSipPhoneForm.h"

#include "app/FirstPaint.h"
#include "app/TCallControls.h"
#include "app/TIncomingCalls.h"
#include "app/TLinePanel.h"
#include "app/TScreenPop.h"
#include "app/TSipPhoneFormUi.h"
#include "app/TStartupSequence.h"
#include "app/VideoPanels.h"
#include "core/LocalFiles.h"
#include "core/Logging.h"
#include "core/Version.h"
#include "data/DatabaseWait.h"
#include "data/TCallHistory.h"
#include "data/TContactsQuery.h"
#include "data/TContactsTab.h"
#include "data/TDatabaseConnection.h"
#include "data/THistoryQuery.h"
#include "data/THistoryTab.h"
#include "data/TMissedCalls.h"
#include "data/TMissedCallsTab.h"
#include "engine/IConfig.h"
#include "settings/TProvisioning.h"
#include "settings/TSettingsForm.h"
#include "telephony/TJoinForm.h"
#include "telephony/TSendTextForm.h"
#include "telephony/TTransferForm.h"
#include "widgets/FileDialogs.h"
#include "widgets/MessageBoxes.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>

#include <memory>
#include <utility>

TSipPhoneForm::TSipPhoneForm(KestPhoneFactory factory, const VontelPaths& paths, QWidget* parent,
                             EngineStart engineStart)
    : QMainWindow(parent),
      m_startup(std::make_unique<TStartupSequence>(*this, std::move(factory), KestPhone, m_videoPanels,
                                                   engineStart == EngineStart::AfterFirstPaint)),
      m_paths(paths), ui(std::make_unique<TSipPhoneFormUi>())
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
    ui->MissedTab->detach();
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
        connect(key, &QPushButton::clicked, this, [this, key] { guarded(this, [&] { SendKeypadTone(key->text()); }); });
    }

    bindGuarded(ui->SoundVolumeBar, &QSlider::valueChanged, &TSipPhoneForm::SoundVolumeBarChange);
    bindGuarded(ui->RecordVolumeBar, &QSlider::valueChanged, &TSipPhoneForm::RecordVolumeBarChange);
    bindGuarded(ui->SpeakerVolumeBox, &QCheckBox::clicked, &TSipPhoneForm::SpeakerVolumeBoxClick);
    bindGuarded(ui->MicrophoneVolumeBox, &QCheckBox::clicked, &TSipPhoneForm::MicrophoneVolumeBoxClick);
    connect(ui->MaskRecordingBox, &QCheckBox::clicked, this,
            [this](bool masked) { guarded(this, [&] { MaskRecordingBoxClick(masked); }); });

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

// What the call model says reaches the controls: the line panel, the call controls and the incoming-call popups
// follow it by themselves; the window shows its status lines and a handler's error. None of these slots lets an
// error out: it would cross the model's signal.
void TSipPhoneForm::bindCallModel()
{
    // Before the incoming-call popups: the CRM opens while the call rings, not once its popup has closed.
    m_screenPop = std::make_unique<TScreenPop>();
    connect(m_calls.get(), &TCallModel::incomingCall, m_screenPop.get(), &TScreenPop::callRang);
    connect(m_calls.get(), &TCallModel::callAnswered, m_screenPop.get(), &TScreenPop::callAnswered);
    connect(m_screenPop.get(), &TScreenPop::statusLine, this, &TSipPhoneForm::AppendStatusLine);
    m_linePanel = std::make_unique<TLinePanel>(*ui, *m_calls);
    m_callControls = std::make_unique<TCallControls>(*ui, *m_calls, *m_linePanel);
    m_incomingCalls = std::make_unique<TIncomingCalls>(*m_calls, m_paths, this);
    connect(m_calls.get(), &TCallModel::statusLine, this, &TSipPhoneForm::AppendStatusLine);
    connect(m_calls.get(), &TCallModel::handlerFailed, this,
            [this](const QString& text) { MessageBoxes::showError(this, text); });
}

// The list and the controls follow when the engine reports the switch.
void TSipPhoneForm::SelectLine(int LineId)
{
    m_linePanel->HighlightLineButton(LineId);
    m_calls->SelectLine(LineId);
}

// The start-up sequence, whose steps are TStartupSequence's: those before the engine here, the engine's at once or
// after the window's first paint.
void TSipPhoneForm::FormCreate()
{
    // The call model starts with no open history row, line 1 shown and no lines yet.
    setOuterWidth(CollapsedWidth);
    ExitRequested = false;
    if (m_startup->RunUntilEngine())
        afterFirstPaint(this, [this] { FormCreateEngine(); });
    else
        FormCreateEngine();
}

// From the engine on. The program runs it right after the window's first paint, anything else from FormCreate.
void TSipPhoneForm::FormCreateEngine()
{
    const bool afterPaint = m_startup->RunEngineSteps();
    // The central widget was disabled when the window took its focus.
    if (afterPaint && !focusWidget())
        focusNextChild();
    // The tray shows whether the operator left the phone away when the program last ran.
    emit doNotDisturbChanged(isDoNotDisturb());
    if (KestPhone) {
        m_screenPop->configure(*KestPhone->Config());
        m_incomingCalls->configure(*KestPhone->Config());
    }
    StartProvisioning();
    emit StartupFinished();
    if (afterPaint)
        DialAddress(m_startup->TakeAddressAfterStartup());
}

// After the engine's start, never before it: the server is asked from the event loop.
void TSipPhoneForm::StartProvisioning()
{
    if (!KestPhone || !m_startup->completed())
        return;
    m_provisioning = std::make_unique<TProvisioning>(
        *KestPhone->Config(), ConfigFileName(),
        // Nor under an open dialog: the settings dialog's OK would store what it showed before the change.
        [this] { return m_calls->hasCalls() || QApplication::activeModalWidget() != nullptr; },
        [this] {
            KestPhone->ApplyConfig();
            FollowConfiguration();
        });
    connect(m_provisioning.get(), &TProvisioning::statusLine, this, &TSipPhoneForm::AppendStatusLine);
    if (!m_provisioning->start())
        m_provisioning.reset();
}

bool TSipPhoneForm::StartupCompleted() const
{
    return m_startup->completed();
}

// Closing only minimizes; the program ends through "Finalizar e Fechar a Conexão" alone.
void TSipPhoneForm::closeEvent(QCloseEvent* event)
{
    if (ExitRequested) {
        m_calls->CloseAllHistoryRowsAtExit();
        event->accept();
        return;
    }
    event->ignore();
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TSipPhoneForm::MinimizareManteremBackground1Click()
{
    ExitRequested = false;
    close();
}

void TSipPhoneForm::FinalizareFecharaConexo1Click()
{
    ExitRequested = true;
    close();
}

// From outside (a signal, the session's end), possibly while a dialog waits: the window closes as on the exit
// command and every event loop ends, so the engine and its calls go down in order when the window is destroyed.
void TSipPhoneForm::ExitProgram()
{
    if (!ExitRequested)
        FinalizareFecharaConexo1Click();
    QCoreApplication::quit();
}

void TSipPhoneForm::buttonExpandClick()
{
    const int margin = ui->CallPanel->x();
    if (width() <= CollapsedWidth) {
        setOuterWidth(ExpandedWidth);
        ui->buttonExpand->setText(QStringLiteral("<<"));
    } else {
        setOuterWidth(CollapsedWidth);
        ui->buttonExpand->setText(QStringLiteral(">>"));
    }
    ui->buttonExpand->move(width() - margin - ui->buttonExpand->width(), ui->buttonExpand->y());
}

void TSipPhoneForm::Reinicializao1Click()
{
    LogStatus(QStringLiteral("Inicializando..."));
    try {
        if (KestPhone)
            KestPhone->Initialize();
    } catch (...) {
        // As at start-up: the engine reports its state through its events.
        qCWarning(lcApp) << "restart:" << currentExceptionText();
    }
}

void TSipPhoneForm::BringToFront()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// A call in progress is never hung up by a link: that is what the call button would do on a busy line.
void TSipPhoneForm::DialAddress(const QString& address)
{
    // A link that comes while the engine is still starting is dialled once it is up.
    if (m_startup->KeepAddressUntilEngine(address))
        return;
    if (address.isEmpty() || !m_startup->completed())
        return;
    const TLineInfo& line = m_calls->GetCurrentLine();
    if (line.IsCalling || line.IsCallEstablished)
        return;
    guarded(this, [&] {
        ui->AddressComboBox->setCurrentText(address);
        StartCallBtnClick();
    });
}

void TSipPhoneForm::LogStatus(const QString& Text)
{
    // Through the call model, which runs the call-completion hook and hands the line back to the log.
    m_calls->LogStatus(Text);
}

// Lines carrying a remote party's text come here directly, so they can never trigger the hook.
void TSipPhoneForm::AppendStatusLine(const QString& Text)
{
    ui->StatusLogListBox->AppendStatusLine(Text);
}

void TSipPhoneForm::CreateDataParts()
{
    m_uniConnection1 = std::make_unique<TDatabaseConnection>(DatabaseSettings::load(m_paths.databaseIniFile()));
    m_uniQuery1 = std::make_unique<TContactsQuery>(*m_uniConnection1);
    m_uniQuery2 = std::make_unique<THistoryQuery>(*m_uniConnection1, HistoryTable::Received);
    m_uniQuery3 = std::make_unique<THistoryQuery>(*m_uniConnection1, HistoryTable::Placed);
    m_history = std::make_unique<TCallHistory>(*m_uniConnection1, m_paths);
    m_history->setLoginSource([this] {
        if (!KestPhone)
            throw VontelError(QStringLiteral("O motor SIP não está disponível"));
        return KestPhone->Config()->OperatorLogin();
    });
    // Rows are written to the server the box names, as the operator leaves it.
    connect(ui->Edit1, &QLineEdit::textChanged, m_history.get(), &TCallHistory::setServerName);
    m_calls = std::make_unique<TCallModel>(*m_history, m_paths);
    m_missedCalls = std::make_unique<TMissedCalls>(*m_uniConnection1, *m_history, m_paths);
    m_calls->setMissedCallStore(m_missedCalls.get());

    const auto engine = [this] { return KestPhone.get(); };
    ui->ContactsTab->attach(*m_uniConnection1, *m_uniQuery1, m_paths);
    ui->ReceivedTab->attach(*m_history, *m_uniQuery2, m_paths, engine);
    ui->PlacedTab->attach(*m_history, *m_uniQuery3, m_paths, engine);
    ui->MissedTab->attach(*m_history, *m_missedCalls, engine);
    connect(m_history.get(), &TCallHistory::rowAppended, this,
            [this](HistoryTable table, qint64 ligacao, const QString& login) {
                (table == HistoryTable::Received ? ui->ReceivedTab : ui->PlacedTab)->ShowAppendedRow(ligacao, login);
            });
}

void TSipPhoneForm::EnsureConnected()
{
    m_history->EnsureConnected();
}

void TSipPhoneForm::bindDataControls()
{
    connect(ui->PageControl1, &QTabWidget::currentChanged, this, [this](int) {
        guarded(this, [this] {
            if (ui->PageControl1->currentWidget() == ui->TabSheet3) {
                TabSheet3Show();
                if (ui->MissedButton->isChecked())
                    TabSheet5Show();
            } else if (ui->PageControl1->currentWidget() == ui->TabSheet4) {
                TabSheet4Show();
            }
        });
    });
    connect(ui->ContactsTab, &TContactsTab::numberChosen, this, &TSipPhoneForm::ShowChosenNumber);
    connect(ui->ReceivedTab, &THistoryTab::numberChosen, this, &TSipPhoneForm::ShowChosenNumber);
    connect(ui->PlacedTab, &THistoryTab::numberChosen, this, &TSipPhoneForm::ShowChosenNumber);
    connect(ui->MissedTab, &TMissedCallsTab::addressChosen, this, &TSipPhoneForm::ShowChosenNumber);
    connect(ui->MissedButton, &QPushButton::toggled, this,
            [this](bool shown) { guarded(this, [&] { MissedButtonClick(shown); }); });
    connect(&m_calls->missedCalls(), &TMissedCallTracker::unseenChanged, this, [this](int unseen) {
        ui->MissedButton->setText(unseen > 0 ? QStringLiteral("Perdidas (%1)").arg(unseen)
                                             : QStringLiteral("Perdidas"));
    });
}

void TSipPhoneForm::ShowChosenNumber(const QString& numero)
{
    ui->AddressComboBox->setEditText(numero);
}

void TSipPhoneForm::TabSheet3Show()
{
    ui->ReceivedTab->TabSheetShow();
}

void TSipPhoneForm::TabSheet4Show()
{
    ui->PlacedTab->TabSheetShow();
}

void TSipPhoneForm::MissedButtonClick(bool shown)
{
    ui->MissedTab->setVisible(shown);
    ui->ReceivedTab->Grid->setVisible(!shown);
    // No recording exists of a missed call.
    ui->ReceivedTab->ReplayButton->setEnabled(!shown);
    if (shown)
        TabSheet5Show();
}

void TSipPhoneForm::TabSheet5Show()
{
    m_calls->missedCalls().MissedCallsSeen();
    ui->MissedTab->TabSheetShow();
}

void TSipPhoneForm::Button4Click()
{
    ui->ReceivedTab->ReplayButtonClick();
}

void TSipPhoneForm::Button5Click()
{
    ui->PlacedTab->ReplayButtonClick();
}

// "Parar", both tabs: stops whatever the engine plays.
void TSipPhoneForm::Button6Click()
{
    ui->PlacedTab->StopButtonClick();
}

// Hangs up while the current line has a call going out or established; dials the address box otherwise.
void TSipPhoneForm::StartCallBtnClick()
{
    const TLineInfo& line = m_calls->GetCurrentLine();
    if (line.IsCallEstablished || line.IsCalling) {
        // The operator picks the party in the list; with none listed the line's call goes.
        int ConnId = 0;
        m_linePanel->GetSelectedConnectionId(ConnId);
        m_calls->HangUp(line.Id, ConnId);
        return;
    }

    QComboBox* box = ui->AddressComboBox;
    const QString address = box->currentText();
    if (address.isEmpty())
        return;
    // The list's exact-match search ignores letter case: SIP:100 after sip:100 adds nothing.
    if (box->findText(address, Qt::MatchFixedString) < 0)
        box->addItem(address);
    m_calls->PlaceCall(address);
}

// Whatever the line state: the tone goes into the shown line's call.
void TSipPhoneForm::SendKeypadTone(const QString& Tone)
{
    m_calls->SendTone(m_calls->currentLineId(), Tone);
}

// The caption changes at once; the engine's hold event only reaches the status log.
void TSipPhoneForm::HoldButtonClick()
{
    m_calls->ToggleHold(m_calls->currentLineId());
}

// The call of the line shown when the dialog closes, as the engine's current call was.
void TSipPhoneForm::TransferButtonClick()
{
    TTransferForm form(this);
    form.SetConsultLines(m_calls->ConsultTransferLines(m_calls->currentLineId()));
    if (form.exec() != QDialog::Accepted)
        return;
    // The lines may have changed while the dialog was open: the model checks the chosen one again.
    if (const int chosen = form.GetSelectedLineId(); chosen != 0)
        m_calls->TransferCallToLine(m_calls->currentLineId(), chosen);
    else
        m_calls->TransferCall(m_calls->currentLineId(), form.TransferToEdit()->text());
}

void TSipPhoneForm::JoinButtonClick()
{
    TJoinForm form(this);
    form.SetCurrentLineId(m_calls->currentLineId());
    // The engine may switch lines while the dialog is open: everything below reads the line shown now.
    if (form.exec() != QDialog::Accepted || form.GetSelectedLineId() == m_calls->currentLineId())
        return;
    const int chosenId = form.GetSelectedLineId();
    MessageBoxes::showInformation(this, QString::number(chosenId));
    m_calls->JoinLine(chosenId);
}

void TSipPhoneForm::SoundVolumeBarChange()
{
    KestPhone->SetPlaybackVolume(ui->SoundVolumeBar->value());
}

void TSipPhoneForm::RecordVolumeBarChange()
{
    KestPhone->SetRecordVolume(ui->RecordVolumeBar->value());
}

void TSipPhoneForm::SpeakerVolumeBoxClick()
{
    KestPhone->SetPlaybackMuted(ui->SpeakerVolumeBox->isChecked() ? 0 : 1);
}

void TSipPhoneForm::MicrophoneVolumeBoxClick()
{
    KestPhone->SetRecordMuted(ui->MicrophoneVolumeBox->isChecked() ? 0 : 1);
}

void TSipPhoneForm::MaskRecordingBoxClick(bool masked)
{
    // The box shows the line's state again whatever happens: a refused click does not leave it ticked.
    const auto shown =
        qScopeGuard([this] { ui->MaskRecordingBox->setChecked(m_calls->GetCurrentLine().IsRecordingMasked); });
    m_calls->SetRecordingMasked(m_calls->currentLineId(), masked);
}

void TSipPhoneForm::KestPhone_OnVolumeUpdated(int IsMicrophone, int Level)
{
    m_callControls->ShowLevel(IsMicrophone != 0, Level);
}

void TSipPhoneForm::PlayButtonClick()
{
    TogglePlayback(false, m_calls->currentLineId());
}

// The Play button's caption belongs to the button, the playing state to the line: after a line switch the caption
// may show the other line's state, and the press acts by the flag of the line it is given.
void TSipPhoneForm::TogglePlayback(bool StopOnly, int LineId)
{
    const TLineInfo& line = m_calls->GetLine(LineId);
    if (StopOnly || line.IsCallPlayStarted) {
        m_calls->StopPlayback(LineId);
        return;
    }
    const QString file = FileDialogs::askOpenFile(this, QStringLiteral("Arquivo (*.wav)|*.wav"));
    if (file.isEmpty())
        return;
    m_calls->StartPlayback(LineId, file);
}

void TSipPhoneForm::RecButtonClick()
{
    const int LineId = m_calls->currentLineId();
    if (m_calls->GetLine(LineId).IsCallRecordStarted) {
        m_calls->StopRecording(LineId);
        return;
    }
    // The name is used as typed: no extension is added.
    const QString file = FileDialogs::askSaveFile(this, QStringLiteral("Arquivos (*.wav)|*.wav"));
    if (file.isEmpty())
        return;
    // The save dialog asked before overwriting this file; the engine never overwrites on its own and would write
    // "name-2.wav" beside it. A name without ".wav" is not the file the engine writes, so it is left alone.
    if (file.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) && QFileInfo(file).isFile())
        QFile::remove(file);
    m_calls->StartRecording(LineId, file);
}

// Both texts go to the engine as typed; an empty one sends nothing, silently.
void TSipPhoneForm::SendTextButtonClick()
{
    TSendTextForm form(this);
    form.AddrEdit()->setText(ui->AddressComboBox->currentText());
    if (form.exec() != QDialog::Accepted)
        return;
    const QString address = form.AddrEdit()->text();
    const QString message = form.MessageEdit()->text();
    if (address.isEmpty() || message.isEmpty())
        return;
    KestPhone->SendTextMessage(address, message, form.UnicodeCheckBox()->isChecked() ? 1 : 0);
}

void TSipPhoneForm::SettingsMenuClick()
{
    if (!KestPhone)
        return;
    // Owned here and freed on every way out, an engine error included.
    const auto form = std::make_unique<TSettingsForm>(this);
    IConfig* config = KestPhone->Config();
    const QString addr = KestPhone->RetrieveExternalAddress();
    const QString version = KestPhone->RetrieveVersion();
    form->SetSettings(config, version, addr);

    const bool accepted = form->exec() == QDialog::Accepted;
    const auto readAutoAnswer = [this, config] { m_calls->setAutoAnswerEnabled(config->AutoAnswerEnabled() != 0); };
    if (accepted) {
        try {
            form->SetupUserInput();
            try {
                KestPhone->ApplyConfig();
            } catch (...) {
                // A configuration the engine refused is not stored, and not kept either: the engine goes on with
                // the settings it runs on, which are the stored ones, so a restart or the next OK starts from them.
                config->Load(ConfigFileName());
                throw;
            }
            config->Store(ConfigFileName());
        } catch (...) {
            // The flag follows the configuration after every closing; the engine's error is the one shown.
            try {
                readAutoAnswer();
            } catch (...) {
                qCWarning(lcApp) << "auto-answer flag:" << currentExceptionText();
            }
            throw;
        }
    }
    FollowConfiguration();
}

void TSipPhoneForm::FollowConfiguration()
{
    IConfig* config = KestPhone->Config();
    m_calls->setAutoAnswerEnabled(config->AutoAnswerEnabled() != 0);
    emit doNotDisturbChanged(isDoNotDisturb());
    m_screenPop->configure(*config);
    m_incomingCalls->configure(*config);
}

bool TSipPhoneForm::isDoNotDisturb() const
{
    return KestPhone && KestPhone->Config()->DoNotDisturb() != 0;
}

bool TSipPhoneForm::isDoNotDisturbLocked() const
{
    return KestPhone && KestPhone->Config()->IsLocked(QStringLiteral("DoNotDisturb"));
}

void TSipPhoneForm::DoNotDisturbClick(bool away)
{
    if (!KestPhone || away == isDoNotDisturb()) {
        emit doNotDisturbChanged(isDoNotDisturb());
        return;
    }
    // The administrator's lock holds for the session too, not only in the settings dialog.
    if (isDoNotDisturbLocked()) {
        m_calls->AppendStatusLine(QStringLiteral("Não perturbe: definido pelo administrador, não pode ser mudado"));
        emit doNotDisturbChanged(isDoNotDisturb());
        return;
    }
    m_calls->SetDoNotDisturb(away);
    emit doNotDisturbChanged(away);
    KestPhone->Config()->Store(ConfigFileName());
}
