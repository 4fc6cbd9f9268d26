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
};
