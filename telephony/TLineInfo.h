#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QString>

// The state of one of the six lines.
struct TLineInfo
{
    // Connection id → remote party's address, for the connections the engine reported and did not clear yet.
    QMap<int, QString> Connections;
    int Id = 0;
    bool IsCallEstablished = false;
    bool IsCallHeld = false;
    bool IsCallPlayStarted = false;
    bool IsCallRecordStarted = false;
    bool IsCalling = false;
    // The operator masks the recordings of the line's call (card data): they hold silence meanwhile, and the tones
    // received are neither shown nor logged. Lifted when the call ends.
    bool IsRecordingMasked = false;
    QString UserInputString;
    // LIGACAO of the history row this line's call opened (answered or placed); 0 when none. Each call closes
    // its own row, whatever happens on the other lines.
    qint64 ReceivedCallId = 0;
    qint64 PlacedCallId = 0;
    // A caller rings on this line and the operator has not answered yet; false again once the call has ended, so
    // an answer given after the caller left knows it.
    bool IsRinging = false;
    // The address of the line's last caller, as the engine reported it.
    QString CallerAddress;
    // The call's row waiting on this workstation for the database (see PendingRows); empty when none.
    QString PendingRowId;
    // Running from the call's first establishment to its end; invalid while there is no established call.
    QElapsedTimer EstablishedClock;
};
