#include "app/FirstPaint.h"
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "app/VideoPanels.h"
#include "core/LocalFiles.h"
#include "core/Logging.h"
#include "data/DatabaseWait.h"
#include "data/EmbeddedDefault.h"
#include "data/TCallHistory.h"
#include "data/TContactsTab.h"
#include "engine/IConfig.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <utility>

// The start-up sequence. Housekeeping steps (folders, database, Initialize) swallow their errors; any other
// failure stops the sequence with one error box and the window opens with what was set up.
void TSipPhoneForm::FormCreate()
{
    // The call model starts with no open history row, line 1 shown and no lines yet.
    setOuterWidth(CollapsedWidth);
    ExitRequested = false;

    // Before the server name is read: a first start points it at the embedded database made here.
    EmbeddedDefault::prepare(m_paths);

    ui->ContactsTab->LoadServerName();
    ui->ContactsTab->ConnectDatabase(ui->Edit1->text());
    m_history->CloseRowsOfEarlierRun();

    if (m_engineStartPending) {
        // The window opens at the size it ends with; the phone and the menu wait for the engine.
        buttonExpandClick();
        centralWidget()->setEnabled(false);
        ui->SettingsMenu->setEnabled(false);
        ui->Reinicializao1->setEnabled(false);
        afterFirstPaint(this, [this] { FormCreateEngine(); });
        return;
    }
    FormCreateEngine();
}

// From the engine on. The program runs it right after the window's first paint, anything else from FormCreate.
void TSipPhoneForm::FormCreateEngine()
{
    const bool afterPaint = m_engineStartPending;
    if (afterPaint) {
        m_engineStartPending = false;
        centralWidget()->setEnabled(true);
        ui->SettingsMenu->setEnabled(true);
        ui->Reinicializao1->setEnabled(true);
    }
    try {
        KestPhone = m_factory();
        m_calls->setEngine(KestPhone.get());
        // SIP is answered while the database keeps this thread waiting.
        DatabaseWait::setHook([this](bool waiting) {
            if (KestPhone)
                KestPhone->ServeWhileBlocked(waiting);
        });
        IConfig* config = KestPhone->Config();
        if (config->Load(ConfigFileName()) == 0) {
            config->SetListenPort(5060);
            config->Store(ConfigFileName());
        }
        const QStringList notices = config->LoadNotices();
        config->SetRemoteVideoWindow(static_cast<quintptr>(ui->pictureReceivedVideo->winId()));
        config->SetLocalVideoWindow(static_cast<quintptr>(ui->pictureLocalVideo->winId()));
        // From here on only a panel that can be seen is drawn into.
        m_videoPanels = std::make_unique<VideoPanels>(ui->pictureReceivedVideo, ui->pictureLocalVideo, config);
        // A refused configuration (a SIP port another program holds, say) must not leave the phone dead: the
        // operator is told once, and the window comes up whole, so "Configuração" can choose another port and
        // "Reinicialização" can try again.
        QString refused;
        try {
            KestPhone->ApplyConfig();
        } catch (const VontelError& error) {
            refused = error.text();
        } catch (const std::exception& error) {
            refused = QString::fromLocal8Bit(error.what());
        }
        LogStatus(QStringLiteral("Inicializando..."));
        // Settings reset or ignored are never silent; the texts name files, so they stay clear of the hook.
        for (const QString& notice : notices)
            AppendStatusLine(notice);
        if (!refused.isEmpty()) {
            AppendStatusLine(refused);
        } else {
            try {
                KestPhone->Initialize();
            } catch (...) {
                // The engine reports its state through its events.
                qCWarning(lcApp) << "engine start:" << currentExceptionText();
            }
        }
        AttachEngineHandlers();

        m_calls->ResetLines();
        ui->StartCallBtn->setDefault(true);
        LineButtons = {ui->Line1Button, ui->Line2Button, ui->Line3Button,
                       ui->Line4Button, ui->Line5Button, ui->Line6Button};
        HighlightLineButton(1);
        m_calls->setAutoAnswerEnabled(config->AutoAnswerEnabled() != 0);
        // A bar clamps to 0..100 and its change handler writes the position back to the engine.
        ui->SoundVolumeBar->setValue(KestPhone->PlaybackVolume());
        ui->RecordVolumeBar->setValue(KestPhone->RecordVolume());
        if (!afterPaint)
            buttonExpandClick();
        // After the engine, which has put the recordings of a killed program's calls in place by now.
        m_calls->WritePendingRows();
        m_startupCompleted = true;
        if (!refused.isEmpty())
            MessageBoxes::showError(this, refused);
    } catch (const VontelError& error) {
        DisableEngineControls();
        MessageBoxes::showError(this, error.text());
    } catch (const std::exception& error) {
        DisableEngineControls();
        MessageBoxes::showError(this, QString::fromLocal8Bit(error.what()));
    }
    // The central widget was disabled when the window took its focus.
    if (afterPaint && !focusWidget())
        focusNextChild();
    emit StartupFinished();
    if (afterPaint)
        DialAddress(std::exchange(m_addressAfterStartup, QString()));
}
