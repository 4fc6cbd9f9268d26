#pragma once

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
    QString UserInputString;
    // LIGACAO of the history row this line's call opened (answered or placed); 0 when none. Each call closes
    // its own row, whatever happens on the other lines.
    qint64 ReceivedCallId = 0;
    qint64 PlacedCallId = 0;
    // How many calls of this line have ended: a handler that waited in a dialog sees whether its call ended meanwhile.
    quint64 ClearedCalls = 0;
    // The call's row waiting on this workstation for the database (see PendingRows); empty when none.
    QString PendingRowId;
};
