#pragma once

#include <QDialog>

#include <memory>

class QAudioDevice;
class QLabel;
class QLineEdit;
class QPushButton;
class QSoundEffect;

// The "Chamando..." dialog that asks the operator whether to answer an incoming call. Accepted means answer;
// "Não", Esc and a close from outside all reject. While shown it loops the ring file, when there is one, on the
// output device it was given.
class TIncomingCallForm final : public QDialog
{
    Q_OBJECT

public:
    explicit TIncomingCallForm(const QString& ringFile, QWidget* parent = nullptr);
    ~TIncomingCallForm() override;

    void SetCallerLineData(const QString& caller, int lineId);
    // The line of the call this dialog asks about; 0 before SetCallerLineData.
    int LineId() const { return m_lineId; }
    // Puts the dialog's outer frame into the bottom-right corner of the work area.
    void PlaceInCorner(const QRect& workArea);
    // True while the ring was asked to loop; the sound itself may be silent without a sound device.
    bool IsRinging() const { return m_ringing; }
    // The output the ring plays on, by the name the desktop shows ("Speakers"), looked up at each show; empty, or a
    // name no output has now: the sound server's default output.
    void SetRingDevice(const QString& name) { m_ringDevice = name; }
    QString RingDevice() const { return m_ringDevice; }

    QLabel* CallerLabel = nullptr;
    QLineEdit* CallerEdit = nullptr;
    QLabel* LineLabel = nullptr;
    QLineEdit* LineIdEdit = nullptr;
    QLabel* AnswerLabel = nullptr;
    QPushButton* YesButton = nullptr;
    QPushButton* NoButton = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void FormShow();
    void StopRing();
    QAudioDevice RingOutput() const;

    QString m_ringFile;
    QString m_ringDevice;
    QRect m_workArea;
    std::unique_ptr<QSoundEffect> m_ring;
    bool m_ringing = false;
    int m_lineId = 0;
};
