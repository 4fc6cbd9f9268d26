/*
 * Defines SettingsMenuClick() with an empty body, so calling it does nothing.
 */
#include "app/TSipPhoneForm.h"

void TSipPhoneForm::SettingsMenuClick() {}
