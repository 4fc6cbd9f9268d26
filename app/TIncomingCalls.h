#pragma once

#include "core/VontelPaths.h"

#include <QObject>
#include <QPointer>

class IConfig;
class QWidget;
class TCallModel;
class TIncomingCallForm;

// The incoming-call popups: a modal dialog of its own for each call the call model asks about, answered or refused
// through the model for that call's line; a caller who leaves takes his line's dialogs with him.
class TIncomingCalls final : public QObject
{
    Q_OBJECT

public:
    // Errors go to the standard error display over window.
    TIncomingCalls(TCallModel& calls, const VontelPaths& paths, QWidget* window);

    // Where the ring plays, read at start and after every change of the configuration: RingDevice, else the calls'
    // own output (ActivePlaybackDevice), else the sound server's default.
    void configure(const IConfig& config);
    QString RingDevice() const { return m_ringDevice; }
    // The dialog shown last and still asking; null when none.
    TIncomingCallForm* IncomingForm() const;
    void ShowIncomingCall(int LineId, const QString& AddrFrom);
    void CloseIncomingDialogs(int LineId);

private:
    TCallModel& m_calls;
    VontelPaths m_paths;
    QWidget* m_window;
    QString m_ringDevice;
    QPointer<TIncomingCallForm> incomingForm;
};
