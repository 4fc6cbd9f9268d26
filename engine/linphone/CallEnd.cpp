#include "engine/linphone/CallEnd.h"

#include "engine/linphone/SipAddress.h"

#include <linphone++/linphone.hh>

QString CallEnd::clearedText(const Facts& l, const std::shared_ptr<linphone::Call>& call, int* status)
{
    auto info = call->getErrorInfo();
    const int code = info ? info->getProtocolCode() : 0;
    const linphone::Reason reason = call->getReason();
    auto described = [](int statusCode) {
        return QStringLiteral("%1 %2").arg(statusCode).arg(SipAddress::reasonPhrase(statusCode));
    };

    if (l.established) {
        *status = code >= 300 ? code : 0;
        // liblinphone ends a call whose audio stopped arriving with an I/O error, seen as 503: say what happened.
        if (reason == linphone::Reason::IOError && !l.hungUpLocally)
            return QStringLiteral("Call completed: connection lost, no audio from the remote party (%1)")
                .arg(described(*status != 0 ? *status : 503));
        if (*status == 0)
            return l.hungUpLocally ? QStringLiteral("Call completed: hung up")
                                   : QStringLiteral("Call completed: remote party hung up");
        return QStringLiteral("Call completed: ended with %1").arg(described(*status));
    }

    if (l.forwarded) {
        *status = 302;
        return QStringLiteral("Call missed: forwarded (%1)").arg(described(302));
    }
    int sipStatus = code >= 300 ? code : 0;
    if (sipStatus == 0) {
        switch (reason) {
        case linphone::Reason::Busy:
            sipStatus = 486;
            break;
        case linphone::Reason::Declined:
            sipStatus = 603;
            break;
        case linphone::Reason::NotFound:
            sipStatus = 404;
            break;
        case linphone::Reason::NotAnswered:
        case linphone::Reason::NoResponse:
            sipStatus = 408;
            break;
        case linphone::Reason::IOError:
            sipStatus = 503;
            break;
        case linphone::Reason::TemporarilyUnavailable:
            sipStatus = 480;
            break;
        default:
            sipStatus = 487;
            break;
        }
    }
    *status = sipStatus;

    if (l.outgoing) {
        // A placed call opened its history row and recording at dial, so every end of it is a completion.
        QString why;
        if (l.hungUpLocally || sipStatus == 487)
            why = QStringLiteral("cancelled");
        else if (sipStatus == 486 || sipStatus == 600)
            why = QStringLiteral("busy");
        else if (sipStatus == 603)
            why = QStringLiteral("declined");
        else if (sipStatus == 408 || sipStatus == 480)
            why = QStringLiteral("no answer");
        else
            why = QStringLiteral("failed");
        return QStringLiteral("Call completed: %1 (%2)").arg(why, described(sipStatus));
    }
    if (l.rejected)
        return QStringLiteral("Call rejected (%1)").arg(described(sipStatus));
    // liblinphone gives a caller's CANCEL the reason of an unanswered call, and ends a call that rang out as busy
    // (486): only the ring time tells the caller who gave up from the call that rang out.
    const bool rangOut = l.rangMs >= (l.ringTimeoutSeconds - 1) * 1000;
    if ((sipStatus == 408 || sipStatus == 487) && !rangOut) {
        *status = 487;
        return QStringLiteral("Call missed: the caller hung up before the answer (%1)").arg(described(487));
    }
    if (sipStatus == 408 || (rangOut && (sipStatus == 486 || sipStatus == 487))) {
        *status = 408;
        return QStringLiteral("Call missed: not answered in %1 s (%2)").arg(l.ringTimeoutSeconds).arg(described(408));
    }
    return QStringLiteral("Call missed (%1)").arg(described(sipStatus));
}

MissedCallReason CallEnd::missedReason(const Facts& facts, int status)
{
    if (facts.rejected)
        return MissedCallReason::Refused;
    if (facts.forwarded)
        return MissedCallReason::Forwarded;
    // A call the engine ended itself (a restart) rang unanswered as well.
    if (status == 408 || status == 0)
        return MissedCallReason::NotAnswered;
    return MissedCallReason::CallerGaveUp;
}
