/*
 * Keeps the widgets of the shown line in step with the call model. The constructor subscribes to
 * the model's signals, and handlers that need more than the signal carries read the line back
 * through GetLine(). A change on the shown line redraws its controls in UpdateLineControls(); on
 * another line only that line's button changes, and the rest waits until the line is shown.
 */
#include "app/TCallControls.h"

#include "app/TLinePanel.h"
#include "app/TSipPhoneFormUi.h"
#include "telephony/TCallModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TCallControls::TCallControls(TSipPhoneFormUi& ui, const TCallModel& calls, TLinePanel& lines, QObject* parent)
    : QObject(parent), m_ui(ui), m_calls(calls), m_lines(lines)
{
    connect(&calls, &TCallModel::currentLineChanged, this,
            [this](int LineId) { UpdateLineControls(m_calls.GetLine(LineId)); });
    // Both branches renew the line's button, since UpdateLineControls() does that first: a call
    // established on a line not shown still gets its mark.
    connect(&calls, &TCallModel::lineChanged, this, [this](int LineId) {
        if (LineId == m_calls.currentLineId())
            UpdateLineControls(m_calls.GetLine(LineId));
        else
            m_lines.UpdateLineButton(m_calls.GetLine(LineId));
    });
    // Digits for a line not shown are left out here; UpdateLineControls() takes them from
    // UserInputString after the switch.
    connect(&calls, &TCallModel::userInputChanged, this, [this](int LineId) {
        if (LineId == m_calls.currentLineId())
            m_ui.UserInputLabel->setText(m_calls.GetLine(LineId).UserInputString);
    });
    connect(&calls, &TCallModel::holdChanged, this, [this](int, bool held) {
        m_ui.HoldButton->setText(held ? QStringLiteral("Recuperar") : QStringLiteral("Reter"));
    });
    // The Play button's caption belongs to the button, the playing state to the line.
    connect(&calls, &TCallModel::playbackChanged, this, [this](int, bool playing) {
        m_ui.PlayButton->setText(playing ? QStringLiteral("Parar") : QStringLiteral("Play"));
    });
    connect(&calls, &TCallModel::recordingMaskChanged, this, [this](int LineId, bool masked) {
        if (LineId == m_calls.currentLineId())
            m_ui.MaskRecordingBox->setChecked(masked);
    });
    connect(&calls, &TCallModel::recordingChanged, this, [this](int LineId, bool recording) {
        if (LineId == m_calls.currentLineId())
            m_ui.RecButton->setText(recording ? QStringLiteral("Parar") : QStringLiteral("Gravar"));
    });
}

// A call still going out is busy but not established: the button reads "Desligar" and the address
// box is locked, while hold, transfer and join stay hidden.
void TCallControls::UpdateLineControls(const TLineInfo& line)
{
    m_lines.UpdateLineButton(line);
    const bool busy = line.IsCallEstablished || line.IsCalling;
    m_ui.StartCallBtn->setText(busy ? QStringLiteral("Desligar") : QStringLiteral("Ligar"));
    m_ui.HoldButton->setVisible(line.IsCallEstablished);
    m_ui.HoldButton->setText(line.IsCallHeld ? QStringLiteral("Recuperar") : QStringLiteral("Reter"));
    m_ui.TransferButton->setVisible(line.IsCallEstablished);
    m_ui.JoinButton->setVisible(line.IsCallEstablished);
    m_ui.AddressComboBox->setEnabled(!busy);
    m_ui.UserInputLabel->setText(line.UserInputString);
    // The mask is the shown line's own, and only an established call has one.
    m_ui.MaskRecordingBox->setEnabled(line.IsCallEstablished);
    // setChecked() does not emit clicked(), the signal the window listens to, so showing the state
    // sends no mask command back to the model.
    m_ui.MaskRecordingBox->setChecked(line.IsRecordingMasked);
}

// A progress bar ignores values outside its range, so they are brought to its ends: loud shows full.
void TCallControls::ShowLevel(bool microphone, int Level)
{
    QProgressBar* bar = microphone ? m_ui.RecordLevelBar : m_ui.SoundLevelBar;
    bar->setValue(qBound(bar->minimum(), Level, bar->maximum()));
}
