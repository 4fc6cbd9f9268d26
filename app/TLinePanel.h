#pragma once

#include <QColor>
#include <QList>
#include <QObject>

class QListWidget;
class QPushButton;
class TCallModel;
struct TLineInfo;
struct TSipPhoneFormUi;

// The six line buttons and the shown line's connection list: the bold button of the line the operator chose, each
// button's caption, and the parties the call button hangs up. Follows the call model's lines by itself.
class TLinePanel final : public QObject
{
    Q_OBJECT

public:
    TLinePanel(const TSipPhoneFormUi& ui, const TCallModel& calls, QObject* parent = nullptr);

    // Line2Button .. Line6Button for 2..6; Line1Button for 1 and for any other value.
    QPushButton* GetLineButton(int LineId) const;
    // Only the operator's choice and start-up move the bold button; the engine's switches do not.
    void HighlightLineButton(int LineId);
    void UpdateLineButton(const TLineInfo& line);
    // The call's quality on its button: the figures in the tooltip, and a red caption while they are poor. A line
    // without figures looks as it always did.
    void UpdateLineQuality(int LineId);
    void RefreshConnectionsList(const TLineInfo& line);
    void AddConnectionItem(int ConnId, const QString& address);
    void RemoveConnectionItem(int ConnId);
    // The selected party, or the last one listed when none is selected; false (and 0) when the list is empty.
    bool GetSelectedConnectionId(int& ConnId) const;

private:
    const TCallModel& m_calls;
    QList<QPushButton*> LineButtons; // index 0 is line 1
    // The caption colour the buttons had, for a call that is no longer poor.
    QColor m_captionColour;
    QListWidget* m_connections;
};
