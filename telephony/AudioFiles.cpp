#include "app/FileDialogs.h"
#include "app/TSipPhoneForm.h"
#include "app/TSipPhoneFormUi.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>

void TSipPhoneForm::PlayButtonClick()
{
    TogglePlayback(false, CurrentLineId);
}

// The Play button's caption belongs to the button, the playing state to the line: after a line switch the caption
// may show the other line's state, and the press acts by the flag of the line it is given.
void TSipPhoneForm::TogglePlayback(bool StopOnly, int LineId)
{
    TLineInfo& line = GetLine(LineId);
    if (StopOnly && !line.IsCallPlayStarted)
        return;
    if (line.IsCallPlayStarted) {
        KestPhone->StopPlayback();
        ui->PlayButton->setText(QStringLiteral("Play"));
        line.IsCallPlayStarted = false;
        return;
    }
    const QString file = FileDialogs::askOpenFile(this, QStringLiteral("Arquivo (*.wav)|*.wav"));
    if (file.isEmpty())
        return;
    if (KestPhone->PlayFile(file) != 0) {
        // The operator names the file, so its name must not pass for an engine's "Call completed" line.
        AppendStatusLine(file);
        ui->PlayButton->setText(QStringLiteral("Parar"));
        GetLine(LineId).IsCallPlayStarted = true;
    }
}

// Only a message naming a line 1..6 after the prefix resets that line; every message is logged.
void TSipPhoneForm::KestPhone_OnPlayFinished(const QString& Msg)
{
    const qsizetype at = Msg.indexOf(PlayFinishedPrefix);
    if (at >= 0) {
        const QString rest = Msg.mid(at + PlayFinishedPrefix.size());
        bool isNumber = false;
        const int LineId = rest.toInt(&isNumber);
        if (isNumber && LineId >= 1 && LineId <= LinesTbl.size())
            TogglePlayback(true, LineId);
    } else if (Msg == QStringLiteral("Play Finalizada")) {
        // A file played with no call (on the speaker) names no line. The engine plays one file at a time, so
        // whichever line started it is done playing.
        for (const TLineInfo& line : LinesTbl)
            TogglePlayback(true, line.Id);
    }
    LogStatus(Msg);
}

void TSipPhoneForm::RecButtonClick()
{
    const int LineId = GetCurrentLine().Id;
    if (GetLine(LineId).IsCallRecordStarted) {
        KestPhone->StopRecording();
        ui->RecButton->setText(QStringLiteral("Gravar"));
        LogStatus(QStringLiteral("Gravação Paralizada"));
        GetLine(LineId).IsCallRecordStarted = false;
        return;
    }
    // The name is used as typed: no extension is added.
    const QString file = FileDialogs::askSaveFile(this, QStringLiteral("Arquivos (*.wav)|*.wav"));
    if (file.isEmpty())
        return;
    // The save dialog asked before overwriting this file; the engine never overwrites on its own and would write
    // "name-2.wav" beside it. A name without ".wav" is not the file the engine writes, so it is left alone.
    if (file.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) && QFileInfo(file).isFile())
        QFile::remove(file);
    KestPhone->StartRecording(file);
    ui->RecButton->setText(QStringLiteral("Parar"));
    AppendStatusLine(QStringLiteral("Gravando ") + file);
    GetLine(LineId).IsCallRecordStarted = true;
}
