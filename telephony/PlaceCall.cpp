#include "app/TSipPhoneForm.h"

void TSipPhoneForm::StartCallBtnClick() {}
void TSipPhoneForm::KestPhone_OnEstablishedCall(const QString&, int) {}
void TSipPhoneForm::KestPhone_OnClearedCall(const QString&, int, int) {}
void TSipPhoneForm::KestPhone_OnRemoteAlerting(int, int, const QString&) {}
void TSipPhoneForm::CloseOpenHistoryRows() {}
