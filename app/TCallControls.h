#pragma once

#include <QObject>

class TCallModel;
class TLinePanel;
struct TLineInfo;
struct TSipPhoneFormUi;

// The shown line's call controls: the call button's caption, hold, transfer and join, the address box, the DTMF
// digits received, the Play and record captions and the sound level bars. Follows the call model by itself.
class TCallControls final : public QObject
{
    Q_OBJECT

public:
    TCallControls(TSipPhoneFormUi& ui, const TCallModel& calls, TLinePanel& lines, QObject* parent = nullptr);

    // Everything that shows the shown line's state, its line button first.
    void UpdateLineControls(const TLineInfo& line);
    // The engine's level report, 0..32767, on the microphone's bar or the speaker's.
    void ShowLevel(bool microphone, int Level);

private:
    TSipPhoneFormUi& m_ui;
    const TCallModel& m_calls;
    TLinePanel& m_lines;
};
