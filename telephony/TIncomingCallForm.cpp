#include "telephony/TIncomingCallForm.h"

TIncomingCallForm::TIncomingCallForm(QWidget* parent) : QDialog(parent) {}

TIncomingCallForm::~TIncomingCallForm() = default;
