#pragma once

#include "engine/MissedCall.h"

#include <QObject>
#include <QString>

class TMissedCalls;

// What an incoming call that was not answered leaves behind: its row among the operator's missed calls, the count
// of those not yet seen (since the program started), and a word for the desktop's notification.
class TMissedCallTracker final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Where rows are written; not owned, null while there is none.
    void setStore(TMissedCalls* store) { m_store = store; }

    // From the engine's missed-call event.
    void CallMissed(const QString& AddrFrom, MissedCallReason Reason);
    // The operator looked at the list.
    void MissedCallsSeen();
    int unseenCount() const { return m_unseen; }

    // The address to call back: the SIP address inside the angle brackets when there are any.
    static QString callbackAddress(const QString& AddrFrom);
    // Who called, for the notification: the display name, else the user part or the address.
    static QString callerText(const QString& AddrFrom);

signals:
    void unseenChanged(int count);
    void callMissed(const QString& caller, MissedCallReason reason);

private:
    TMissedCalls* m_store = nullptr;
    int m_unseen = 0;
};
