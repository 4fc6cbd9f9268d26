#include "app/TStartupSequence.h"

#include "app/TLinePanel.h"
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "app/VideoPanels.h"
#include "core/Logging.h"
#include "core/VontelError.h"
#include "data/DatabaseWait.h"
#include "data/EmbeddedDefault.h"
#include "data/TCallHistory.h"
#include "data/TContactsTab.h"
#include "engine/IConfig.h"
#include "widgets/Guarded.h"
#include "widgets/MessageBoxes.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <utility>

TStartupSequence::TStartupSequence(TSipPhoneForm& window, KestPhoneFactory factory, std::unique_ptr<IKestPhone>& engine,
                                   std::unique_ptr<VideoPanels>& videoPanels, bool engineAfterFirstPaint)
    : m_window(window), m_factory(std::move(factory)), m_engine(engine), m_videoPanels(videoPanels),
      m_engineStartPending(engineAfterFirstPaint)
{
}

bool TStartupSequence::RunUntilEngine()
{
    TSipPhoneFormUi& ui = m_window.Ui();
    // Before the server name is read: a first start points it at the embedded database made here.
    EmbeddedDefault::prepare(m_window.Paths());

    ui.ContactsTab->LoadServerName();
    ui.ContactsTab->ConnectDatabase(ui.Edit1->text());
    m_window.History().CloseRowsOfEarlierRun();

    if (m_engineStartPending) {
        // The window opens at the size it ends with; the phone and the menu wait for the engine.
        m_window.buttonExpandClick();
        m_window.centralWidget()->setEnabled(false);
        ui.SettingsMenu->setEnabled(false);
        ui.Reinicializao1->setEnabled(false);
        return true;
    }
    return false;
}

bool TStartupSequence::RunEngineSteps()
{
    TSipPhoneFormUi& ui = m_window.Ui();
    TCallModel& calls = m_window.Calls();
    const bool afterPaint = m_engineStartPending;
    if (afterPaint) {
        m_engineStartPending = false;
        m_window.centralWidget()->setEnabled(true);
        ui.SettingsMenu->setEnabled(true);
        ui.Reinicializao1->setEnabled(true);
    }
    try {
        m_engine = m_factory();
        calls.setEngine(m_engine.get());
        // SIP is answered while the database keeps this thread waiting.
        DatabaseWait::setHook([this](bool waiting) {
            if (m_engine)
                m_engine->ServeWhileBlocked(waiting);
        });
        IConfig* config = m_engine->Config();
        if (config->Load(m_window.ConfigFileName()) == 0) {
            config->SetListenPort(5060);
            config->Store(m_window.ConfigFileName());
        }
        const QStringList notices = config->LoadNotices();
        config->SetRemoteVideoWindow(static_cast<quintptr>(ui.pictureReceivedVideo->winId()));
        config->SetLocalVideoWindow(static_cast<quintptr>(ui.pictureLocalVideo->winId()));
        // From here on only a panel that can be seen is drawn into.
        m_videoPanels = std::make_unique<VideoPanels>(ui.pictureReceivedVideo, ui.pictureLocalVideo, config);
        // A refused configuration (a SIP port another program holds, say) must not leave the phone dead: the
        // operator is told once, and the window comes up whole, so "Configuração" can choose another port and
        // "Reinicialização" can try again.
        QString refused;
        try {
            m_engine->ApplyConfig();
        } catch (const VontelError& error) {
            refused = error.text();
        } catch (const std::exception& error) {
            refused = QString::fromLocal8Bit(error.what());
        }
        m_window.LogStatus(QStringLiteral("Inicializando..."));
        // Settings reset or ignored are never silent; the texts name files, so they stay clear of the hook.
        for (const QString& notice : notices)
            m_window.AppendStatusLine(notice);
        if (!refused.isEmpty()) {
            m_window.AppendStatusLine(refused);
        } else {
            try {
                m_engine->Initialize();
            } catch (...) {
                // The engine reports its state through its events.
                qCWarning(lcApp) << "engine start:" << currentExceptionText();
            }
        }
        AttachEngineHandlers();

        calls.ResetLines();
        ui.StartCallBtn->setDefault(true);
        // The line panel holds the six line buttons from its start.
        m_window.LinePanel().HighlightLineButton(1);
        calls.setAutoAnswerEnabled(config->AutoAnswerEnabled() != 0);
        // A bar clamps to 0..100 and its change handler writes the position back to the engine.
        ui.SoundVolumeBar->setValue(m_engine->PlaybackVolume());
        ui.RecordVolumeBar->setValue(m_engine->RecordVolume());
        if (!afterPaint)
            m_window.buttonExpandClick();
        // After the engine, which has put the recordings of a killed program's calls in place by now.
        calls.WritePendingRows();
        m_completed = true;
        if (!refused.isEmpty())
            MessageBoxes::showError(&m_window, refused);
    } catch (const VontelError& error) {
        DisableEngineControls();
        MessageBoxes::showError(&m_window, error.text());
    } catch (const std::exception& error) {
        DisableEngineControls();
        MessageBoxes::showError(&m_window, QString::fromLocal8Bit(error.what()));
    }
    return afterPaint;
}

bool TStartupSequence::KeepAddressUntilEngine(const QString& address)
{
    if (!m_engineStartPending)
        return false;
    if (!address.isEmpty())
        m_addressAfterStartup = address;
    return true;
}

QString TStartupSequence::TakeAddressAfterStartup()
{
    return std::exchange(m_addressAfterStartup, QString());
}

// The call model takes the engine's events; the window keeps only the levels, which only its bars show.
void TStartupSequence::AttachEngineHandlers()
{
    m_window.Calls().AttachEngineHandlers();
    TSipPhoneForm* window = &m_window;
    QObject::connect(m_engine.get(), &IKestPhone::OnVolumeUpdated, window, [window](int IsMicrophone, int Level) {
        guarded(window, [&] { window->KestPhone_OnVolumeUpdated(IsMicrophone, Level); });
    });
}

// Without an engine or lines the phone controls would act on nothing: they stay disabled.
void TStartupSequence::DisableEngineControls()
{
    TSipPhoneFormUi& ui = m_window.Ui();
    const QList<QWidget*> phone = {ui.AddressComboBox, ui.StartCallBtn, ui.SendTextButton, ui.TransferButton,
                                   ui.JoinButton,      ui.PlayButton,   ui.RecButton,      ui.HoldButton};
    for (QWidget* widget : phone)
        widget->setEnabled(false);
    ui.LineButtonsGroupBox->setEnabled(false);
    ui.CallPanel->setEnabled(false);
    ui.SettingsMenu->setEnabled(false);
    ui.Reinicializao1->setEnabled(false);
}
