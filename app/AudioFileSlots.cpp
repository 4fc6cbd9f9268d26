#include "app/TSipPhoneForm.h"
#include "widgets/FileDialogs.h"

#include <QFile>
#include <QFileInfo>

void TSipPhoneForm::PlayButtonClick()
{
    TogglePlayback(false, m_calls->currentLineId());
}

// The Play button's caption belongs to the button, the playing state to the line: after a line switch the caption
// may show the other line's state, and the press acts by the flag of the line it is given.
void TSipPhoneForm::TogglePlayback(bool StopOnly, int LineId)
{
    const TLineInfo& line = m_calls->GetLine(LineId);
    if (StopOnly || line.IsCallPlayStarted) {
        m_calls->StopPlayback(LineId);
        return;
    }
    const QString file = FileDialogs::askOpenFile(this, QStringLiteral("Arquivo (*.wav)|*.wav"));
    if (file.isEmpty())
        return;
    m_calls->StartPlayback(LineId, file);
}

void TSipPhoneForm::RecButtonClick()
{
    const int LineId = m_calls->currentLineId();
    if (m_calls->GetLine(LineId).IsCallRecordStarted) {
        m_calls->StopRecording(LineId);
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
    m_calls->StartRecording(LineId, file);
}
