#include "app/TSipPhoneForm.h"

void TSipPhoneForm::KestPhone_OnIncomingCall(const QString&, int) {}
