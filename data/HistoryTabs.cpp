#include "app/TSipPhoneForm.h"

void TSipPhoneForm::TabSheet3Show() {}
void TSipPhoneForm::TabSheet4Show() {}
void TSipPhoneForm::CRDBGrid2DblClick() {}
void TSipPhoneForm::CRDBGrid3DblClick() {}
void TSipPhoneForm::Button4Click() {}
void TSipPhoneForm::Button5Click() {}
void TSipPhoneForm::Button6Click() {}
void TSipPhoneForm::DeleteCurrentHistoryRow(THistoryQuery&) {}
