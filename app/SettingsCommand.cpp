#include "app/TSipPhoneForm.h"
#include "core/Logging.h"
#include "engine/IConfig.h"
#include "settings/TSettingsForm.h"

#include <memory>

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
    readAutoAnswer();
}
