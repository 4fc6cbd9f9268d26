#pragma once

#include "telephony/TLineInfo.h"

#include <QJsonArray>
#include <QJsonObject>

#include <vector>

// The lines as the phone's control reports them to programs outside: one object per line, in line order, with
// "line", "state" (idle, ringing, calling or established), "peers" (the far ends' addresses), "held",
// "recording" (by the call's own history recording or by "Gravar") and "seconds" (since the call was established; 0
// otherwise).
namespace LineStatus {

QJsonObject lineObject(const TLineInfo& line);
QJsonArray linesArray(const std::vector<TLineInfo>& lines);

} // namespace LineStatus
