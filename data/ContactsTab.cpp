#include "app/TSipPhoneForm.h"

void TSipPhoneForm::Button1Click() {}
void TSipPhoneForm::Button2Click() {}
void TSipPhoneForm::Button3Click() {}
void TSipPhoneForm::Edit2KeyUp() {}
void TSipPhoneForm::CRDBGrid1DblClick() {}
void TSipPhoneForm::DeleteCurrentContact() {}
