#pragma once

#include "engine/MissedCall.h"

#include <QString>

#include <memory>

namespace linphone {
class Call;
} // namespace linphone

// What the engine says when a call ends: the cleared-call text and its SIP status, from what the line knew of the
// call and from how liblinphone saw it end.
namespace CallEnd {

struct Facts
{
    bool established = false;
    bool outgoing = false;
    // The operator refused it while it rang.
    bool rejected = false;
    bool hungUpLocally = false;
    // Redirected to the forwarding address after ringing unanswered.
    bool forwarded = false;
    // How long an incoming call rang, in milliseconds, and how long it may ring before it rings out, in seconds.
    qint64 rangMs = 0;
    int ringTimeoutSeconds = 0;
};

QString clearedText(const Facts& facts, const std::shared_ptr<linphone::Call>& call, int* status);
// Why an incoming call that was never answered ended, from the status clearedText gave.
MissedCallReason missedReason(const Facts& facts, int status);

} // namespace CallEnd
