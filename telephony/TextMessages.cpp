/*
 * Gives three text-message handlers of the form empty bodies, so they do nothing.
 */
#include "app/TSipPhoneForm.h"

void TSipPhoneForm::SendTextButtonClick() {}
void TSipPhoneForm::KestPhone_OnTextMessageReceived(const QString&, const QString&) {}
void TSipPhoneForm::KestPhone_OnTextMessageSentStatus(const QString&, const QString&, int) {}
