#include "telephony/LineStatus.h"

namespace LineStatus {

namespace {

QString stateOf(const TLineInfo& line)
{
    if (line.IsCallEstablished)
        return QStringLiteral("established");
    if (line.IsRinging)
        return QStringLiteral("ringing");
    if (line.IsCalling)
        return QStringLiteral("calling");
    return QStringLiteral("idle");
}

} // namespace

QJsonObject lineObject(const TLineInfo& line)
{
    QJsonArray peers;
    for (const QString& address : line.Connections)
        peers.append(address);
    // A caller still ringing has no connection yet on every engine; his address is the line's caller.
    if (peers.isEmpty() && line.IsRinging && !line.CallerAddress.isEmpty())
        peers.append(line.CallerAddress);
    const bool established = line.IsCallEstablished && line.EstablishedClock.isValid();
    // A call with a history row, kept or waiting, is recorded on its own; "Gravar" records any call.
    const bool inCall = line.IsCallEstablished || line.IsCalling;
    const bool recorded = line.ReceivedCallId != 0 || line.PlacedCallId != 0 || !line.PendingRowId.isEmpty();
    return QJsonObject{
        {QStringLiteral("line"), line.Id},
        {QStringLiteral("state"), stateOf(line)},
        {QStringLiteral("peers"), peers},
        {QStringLiteral("held"), line.IsCallHeld},
        {QStringLiteral("recording"), line.IsCallRecordStarted || (inCall && recorded)},
        {QStringLiteral("masked"), line.IsRecordingMasked},
        {QStringLiteral("seconds"), established ? static_cast<qint64>(line.EstablishedClock.elapsed() / 1000) : 0},
    };
}

QJsonArray linesArray(const std::vector<TLineInfo>& lines)
{
    QJsonArray array;
    for (const TLineInfo& line : lines)
        array.append(lineObject(line));
    return array;
}

} // namespace LineStatus
