#include "app/TSipPhoneForm.h"

void TSipPhoneForm::SendKeypadTone(const QString&) {}
void TSipPhoneForm::KestPhone_OnToneReceived(int, int, int) {}
void TSipPhoneForm::HoldButtonClick() {}
void TSipPhoneForm::KestPhone_OnHoldCall(int, int) {}
void TSipPhoneForm::TransferButtonClick() {}
void TSipPhoneForm::JoinButtonClick() {}
void TSipPhoneForm::SoundVolumeBarChange() {}
void TSipPhoneForm::RecordVolumeBarChange() {}
void TSipPhoneForm::SpeakerVolumeBoxClick() {}
void TSipPhoneForm::MicrophoneVolumeBoxClick() {}
void TSipPhoneForm::KestPhone_OnVolumeUpdated(int, int) {}
