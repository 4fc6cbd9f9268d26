#include "app/TSipPhoneForm.h"

void TSipPhoneForm::PlayButtonClick() {}
void TSipPhoneForm::TogglePlayback(bool, int) {}
void TSipPhoneForm::KestPhone_OnPlayFinished(const QString& Msg)
{
    LogStatus(Msg);
}
void TSipPhoneForm::RecButtonClick() {}
