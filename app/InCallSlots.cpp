#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "telephony/TJoinForm.h"
#include "telephony/TTransferForm.h"
#include "widgets/MessageBoxes.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>

// Whatever the line state: the tone goes into the shown line's call.
void TSipPhoneForm::SendKeypadTone(const QString& Tone)
{
    m_calls->SendTone(m_calls->currentLineId(), Tone);
}

// The caption changes at once; the engine's hold event only reaches the status log.
void TSipPhoneForm::HoldButtonClick()
{
    m_calls->ToggleHold(m_calls->currentLineId());
}

// The call of the line shown when the dialog closes, as the engine's current call was.
void TSipPhoneForm::TransferButtonClick()
{
    TTransferForm form(this);
    if (form.exec() == QDialog::Accepted)
        m_calls->TransferCall(m_calls->currentLineId(), form.TransferToEdit()->text());
}

void TSipPhoneForm::JoinButtonClick()
{
    TJoinForm form(this);
    form.SetCurrentLineId(m_calls->currentLineId());
    // The engine may switch lines while the dialog is open: everything below reads the line shown now.
    if (form.exec() != QDialog::Accepted || form.GetSelectedLineId() == m_calls->currentLineId())
        return;
    const int chosenId = form.GetSelectedLineId();
    MessageBoxes::showInformation(this, QString::number(chosenId));
    m_calls->JoinLine(chosenId);
}

void TSipPhoneForm::SoundVolumeBarChange()
{
    KestPhone->SetPlaybackVolume(ui->SoundVolumeBar->value());
}

void TSipPhoneForm::RecordVolumeBarChange()
{
    KestPhone->SetRecordVolume(ui->RecordVolumeBar->value());
}

void TSipPhoneForm::SpeakerVolumeBoxClick()
{
    KestPhone->SetPlaybackMuted(ui->SpeakerVolumeBox->isChecked() ? 0 : 1);
}

void TSipPhoneForm::MicrophoneVolumeBoxClick()
{
    KestPhone->SetRecordMuted(ui->MicrophoneVolumeBox->isChecked() ? 0 : 1);
}

// A progress bar ignores values outside its range, so they are brought to its ends: loud shows full.
void TSipPhoneForm::KestPhone_OnVolumeUpdated(int IsMicrophone, int Level)
{
    QProgressBar* bar = IsMicrophone != 0 ? ui->RecordLevelBar : ui->SoundLevelBar;
    bar->setValue(qBound(bar->minimum(), Level, bar->maximum()));
}
