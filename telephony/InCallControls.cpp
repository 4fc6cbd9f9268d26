#include "app/MessageBoxes.h"
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"
#include "telephony/TJoinForm.h"
#include "telephony/TTransferForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

// Whatever the line state: the engine sends the tone into its current call.
void TSipPhoneForm::SendKeypadTone(const QString& Tone)
{
    KestPhone->SendTone(Tone);
}

void TSipPhoneForm::KestPhone_OnToneReceived(int Tone, int /*ConnId*/, int LineId)
{
    TLineInfo& line = GetLine(LineId);
    // A code that names no character adds nothing rather than a replacement mark.
    if (Tone < 0 || Tone > 0x10FFFF || QChar::isSurrogate(char32_t(Tone)))
        return;
    const char32_t code = char32_t(Tone);
    line.UserInputString.append(QString::fromUcs4(&code, 1));
    if (LineId == CurrentLineId)
        ui->UserInputLabel->setText(line.UserInputString);
}

// The caption changes at once; the engine's hold event only reaches the status log.
void TSipPhoneForm::HoldButtonClick()
{
    TLineInfo& line = GetCurrentLine();
    KestPhone->HoldRetrieveCurrentCall();
    ui->HoldButton->setText(line.IsCallHeld ? QStringLiteral("Reter") : QStringLiteral("Recuperar"));
    line.IsCallHeld = !line.IsCallHeld;
}

void TSipPhoneForm::KestPhone_OnHoldCall(int LineId, int isHeld)
{
    LogStatus(QStringLiteral("Linha: ") + QString::number(LineId) +
              (isHeld != 0 ? QStringLiteral(" Aguardando") : QStringLiteral(" Recuperada")));
}

void TSipPhoneForm::TransferButtonClick()
{
    TTransferForm form(this);
    if (form.exec() == QDialog::Accepted)
        KestPhone->TransferCall(form.TransferToEdit()->text());
}

void TSipPhoneForm::JoinButtonClick()
{
    TJoinForm form(this);
    form.SetCurrentLineId(CurrentLineId);
    // The engine may switch lines while the dialog is open: everything below reads the line shown now.
    if (form.exec() != QDialog::Accepted || form.GetSelectedLineId() == CurrentLineId)
        return;
    const int chosenId = form.GetSelectedLineId();
    MessageBoxes::showInformation(this, QString::number(chosenId));

    TLineInfo& chosen = GetLine(chosenId);
    TLineInfo& current = GetCurrentLine();
    if (!chosen.IsCallEstablished)
        return;
    // The engine is asked first: the list shows joined parties only when they really are in one conference.
    if (KestPhone->JoinToCurrentCall(chosenId) == 0)
        return;
    // Connection ids are the engine's and unique, so a clash means stale data: the entry already listed stays.
    for (auto it = chosen.Connections.cbegin(); it != chosen.Connections.cend(); ++it) {
        if (!current.Connections.contains(it.key()))
            current.Connections.insert(it.key(), it.value());
    }
    chosen.Connections.clear();
    RefreshConnectionsList(current);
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
