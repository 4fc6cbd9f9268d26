#include "engine/linphone/EngineLines.h"

#include "engine/linphone/CallAddresses.h"
#include "engine/linphone/CallEnd.h"
#include "engine/linphone/CallStates.h"
#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/EngineForwarding.h"
#include "engine/linphone/EngineMediaEncryption.h"
#include "engine/linphone/EnginePlayback.h"
#include "engine/linphone/EngineRecordings.h"
#include "engine/linphone/EngineTransport.h"
#include "engine/linphone/EngineVideo.h"
#include "engine/linphone/LinphoneCallListener.h"
#include "engine/linphone/SipAddress.h"
#include "engine/linphone/VideoContext.h"

#include <linphone++/linphone.hh>

using State = linphone::Call::State;
using CallStates::isActive;
using CallStates::isRinging;
using CallStates::isUp;

namespace {

// The tag parameter of a From or To header ("Name" <sip:a@b;x=y>;tag=abc).
QString tagOf(const QString& header)
{
    const int uriEnd = header.lastIndexOf(QLatin1Char('>'));
    const QString parameters = header.mid(uriEnd + 1);
    const int tag = parameters.indexOf(QLatin1String(";tag="), 0, Qt::CaseInsensitive);
    return tag < 0 ? QString() : parameters.mid(tag + 5).section(QLatin1Char(';'), 0, 0).trimmed();
}

} // namespace

EngineLines::EngineLines(EngineContext& engine, const Parts& parts, int ringLimitSeconds, int transferLimitSeconds,
                         QObject* parent)
    : QObject(parent), m_engine(engine), m_parts(parts), m_ringLimitSeconds(ringLimitSeconds),
      m_transfer(transferLimitSeconds), m_callListener(std::make_shared<LinphoneCallListener>())
{
    // Direct: an ACK is handled on whichever thread iterates the core, as every other callback.
    connect(m_callListener.get(), &LinphoneCallListener::ackProcessed, this, &EngineLines::onAck, Qt::DirectConnection);
}

EngineLines::~EngineLines() = default;

bool EngineLines::validLine(int lineId, const char* operation)
{
    if (lineId >= 1 && lineId <= LineCount)
        return true;
    m_engine.notify(QStringLiteral("%1: invalid line %2 (lines are 1 to %3)")
                        .arg(QLatin1String(operation))
                        .arg(lineId)
                        .arg(LineCount));
    return false;
}

std::shared_ptr<linphone::CallParams> EngineLines::callParams(int lineId, const std::shared_ptr<linphone::Call>& call)
{
    const auto core = m_engine.core();
    auto params = core->createCallParams(call);
    m_parts.video.setVideoParams(params, call);
    // Every call records into its own file in the state folder.
    params->setRecordFile(m_parts.recordings.assignFile(lineId, line(lineId).connectionId).toStdString());
    // Without a registration liblinphone 5.1 gives a call no contact of its own (it keeps the primary contact
    // without host and port), and a conference crashes when such a call leaves it. A Contact header of our own
    // is kept as the call's contact; belle-sip still writes the transport's address and port on the wire.
    auto account = core->getDefaultAccount();
    if (!account || account->getState() != linphone::RegistrationState::Ok) {
        const QString bound = m_engine.bindAddress();
        const QString host = bound.isEmpty() ? QStringLiteral("127.0.0.1") : bound;
        const QString user = QString::fromStdString(
            linphone::Factory::get()->createAddress(m_engine.localIdentity().toStdString())->getUsername());
        params->addCustomHeader("Contact", QStringLiteral("<sip:%1@%2:%3%4>")
                                               .arg(user, host)
                                               .arg(m_parts.transport.usedSipPort())
                                               .arg(m_parts.transport.transportParameter())
                                               .toStdString());
    }
    return params;
}

void EngineLines::SetCurrentLine(int LineId)
{
    if (!validLine(LineId, "SetCurrentLine"))
        return;
    if (LineId != m_currentLine) {
        // A multi-line phone's line keys: the call left behind waits on hold, the one returned to resumes
        // unless the operator held it.
        Line& from = line(m_currentLine);
        // A call in the conference stays in it: the conference is the operator's, not the line's.
        if (from.call && isActive(from.call) && from.call->getState() != State::PausedByRemote &&
            !from.call->getConference()) {
            from.heldBySwitch = true;
            from.call->pause();
        }
        Line& to = line(LineId);
        if (to.call && to.call->getState() == State::Paused && !to.heldByOperator) {
            to.heldBySwitch = false;
            to.call->resume();
        }
        m_currentLine = LineId;
    }
    m_engine.post([this, LineId] { emit lineSwitched(LineId); });
}

void EngineLines::StartCall(const QString& Destination)
{
    const int lineId = m_currentLine;
    auto fail = [this, lineId](const QString& why, int status) {
        m_engine.post([this, why, status, lineId] {
            emit clearedCall(QStringLiteral("Call completed: call not placed, %1").arg(why), status, lineId);
        });
    };
    const auto core = m_engine.core();
    if (!core)
        return fail(QStringLiteral("the engine is not initialized"), 503);
    if (line(lineId).call)
        return fail(QStringLiteral("line %1 already has a call").arg(lineId), 486);
    QString error;
    const QString target = m_engine.normalizedTarget(Destination, &error);
    if (target.isEmpty())
        return fail(QStringLiteral("invalid address (%1)").arg(error), 484);

    Line& l = m_lines.take(lineId, nullptr, true);
    auto params = callParams(lineId, nullptr);
    m_lines.setPendingOutgoingLine(lineId);
    auto call = core->inviteAddressWithParams(linphone::Factory::get()->createAddress(target.toStdString()), params);
    m_lines.setPendingOutgoingLine(0);
    if (!call) {
        if (!l.call) {
            m_parts.recordings.abandon(lineId);
            l = Line();
            fail(QStringLiteral("liblinphone refused the call to %1").arg(target), 500);
        }
        return;
    }
    if (!l.call && call->getState() != State::Released && call->getState() != State::End &&
        call->getState() != State::Error)
        l.call = call;
}

QString EngineLines::unmatchedReplaces(const std::shared_ptr<linphone::Call>& call)
{
    const auto remote = call->getRemoteParams();
    if (!remote || remote->getCustomHeader("Replaces").empty() || call->getReplacedCall())
        return QString();
    return QStringLiteral("its Replaces header names no call of this phone");
}

int EngineLines::admitIncoming(const std::shared_ptr<linphone::Call>& call)
{
    if (const QString why = CallAddresses::refuseOverlong(call); !why.isEmpty()) {
        m_engine.notify(QStringLiteral("Incoming call refused: %1 (400 Bad Request)").arg(why));
        return 0;
    }
    // liblinphone takes an INVITE that would replace a dialog it does not have for a new call, and rings: RFC 3891
    // answers it 481.
    if (const QString why = unmatchedReplaces(call); !why.isEmpty()) {
        auto info = linphone::Factory::get()->createErrorInfo();
        info->setReason(linphone::Reason::NoMatch);
        info->setProtocol("SIP");
        info->setProtocolCode(481);
        info->setPhrase(SipAddress::reasonPhrase(481).toStdString());
        call->declineWithErrorInfo(info);
        m_engine.notify(QStringLiteral("Incoming call refused: %1 (481 %2)").arg(why, SipAddress::reasonPhrase(481)));
        return 0;
    }
    const bool away = m_engine.config().DoNotDisturb() != 0;
    const int free = m_lines.lowestFreeLine();
    // A call that replaces one of ours continues a call the operator already took: neither away nor forwarding
    // applies to it, and it never counts as missed.
    if (call->getReplacedCall()) {
        if (free == 0)
            call->decline(linphone::Reason::Busy);
        return free;
    }
    auto missed = [this, call](MissedCallReason reason) {
        const QString from = CallAddresses::reportedAddress(call->getRemoteAddress());
        m_engine.post([this, from, reason] { emit missedCall(from, 0, reason); });
        return 0;
    };
    EngineForwarding& forwarding = m_parts.forwarding;
    if ((forwarding.always() || ((away || free == 0) && forwarding.whenBusy())) && forwarding.forward(call))
        return missed(MissedCallReason::Forwarded);
    // Away, or six lines busy: the caller hears busy at once, and the operator finds the call among the missed.
    if (away || free == 0) {
        call->decline(linphone::Reason::Busy);
        return missed(away ? MissedCallReason::DoNotDisturb : MissedCallReason::LinesBusy);
    }
    return free;
}

void EngineLines::forwardUnanswered()
{
    const int after = m_parts.forwarding.noAnswerAfterMs();
    if (after == 0)
        return;
    for (Line& l : m_lines) {
        if (l.call && !l.outgoing && !l.forwardTried && l.ringingSince.isValid() && isRinging(l.call) &&
            l.ringingSince.elapsed() >= after) {
            // liblinphone ends the call inside the redirection: the line must know why before it asks.
            l.forwardTried = true;
            l.forwarded = true;
            const auto call = l.call;
            if (!m_parts.forwarding.forward(call) && l.call == call)
                l.forwarded = false;
        }
    }
}

void EngineLines::hangUpLine(int lineId)
{
    Line& l = line(lineId);
    if (!l.call)
        return;
    if (isRinging(l.call)) {
        l.rejected = true;
        l.call->decline(linphone::Reason::Declined);
    } else {
        l.hungUpLocally = true;
        l.call->terminate();
    }
}

void EngineLines::HangUp(int ConnectionId)
{
    const int lineId = m_lines.lineOfConnection(ConnectionId);
    if (lineId == 0)
        return m_engine.notify(QStringLiteral("HangUp: no connection %1").arg(ConnectionId));
    hangUpLine(lineId);
}

void EngineLines::HangUpLastCall()
{
    // The current line's call first: that is the one the call button shows.
    const int lineId = line(m_currentLine).call ? m_currentLine : m_lines.newestLine();
    if (lineId == 0)
        return m_engine.notify(QStringLiteral("HangUpLastCall: no call"));
    hangUpLine(lineId);
}

void EngineLines::AnswerCall()
{
    Line& l = line(m_currentLine);
    if (!l.call || !isRinging(l.call))
        return m_engine.notify(QStringLiteral("AnswerCall: no incoming call on line %1").arg(m_currentLine));
    l.call->acceptWithParams(callParams(m_currentLine, l.call));
}

void EngineLines::autoAnswer(int lineId)
{
    // Answered as the operator would answer it (the same record file), on the line it arrived on, without
    // waiting for another iteration: the caller never hears it ring.
    Line& l = line(lineId);
    auto call = l.call;
    if (call && isRinging(call) && call->acceptWithParams(callParams(lineId, call)) != 0)
        m_engine.notify(QStringLiteral("AutoAnswer: the call on line %1 could not be answered").arg(lineId));
}

void EngineLines::RejectCall()
{
    Line& l = line(m_currentLine);
    if (!l.call || !isRinging(l.call))
        return m_engine.notify(QStringLiteral("RejectCall: no incoming call on line %1").arg(m_currentLine));
    l.rejected = true;
    l.call->decline(linphone::Reason::Declined);
}

void EngineLines::HangUpLine(int LineId)
{
    if (!validLine(LineId, "HangUpLine"))
        return;
    if (!line(LineId).call)
        return m_engine.notify(QStringLiteral("HangUpLine: no call on line %1").arg(LineId));
    hangUpLine(LineId);
}

void EngineLines::TransferCall(int LineId, const QString& Destination)
{
    if (!validLine(LineId, "TransferCall"))
        return;
    Line& l = line(LineId);
    if (!l.call || !l.established)
        return m_engine.notify(QStringLiteral("TransferCall: no established call on line %1").arg(LineId));
    QString error;
    const QString target = m_engine.normalizedTarget(Destination, &error);
    if (target.isEmpty())
        return m_engine.notify(QStringLiteral("TransferCall: invalid address (%1)").arg(error));
    if (l.call->transferTo(linphone::Factory::get()->createAddress(target.toStdString())) != 0)
        m_engine.notify(QStringLiteral("TransferCall: transfer to %1 failed").arg(target));
}

void EngineLines::TransferCallToLine(int LineId, int TargetLineId)
{
    auto refuse = [&](const QString& why) { m_engine.notify(ConsultTransfer::notStarted(LineId, TargetLineId, why)); };
    for (const int lineId : {LineId, TargetLineId}) {
        if (!LineTable::valid(lineId))
            return refuse(QStringLiteral("a linha %1 não existe (as linhas vão de 1 a %2)").arg(lineId).arg(LineCount));
    }
    if (LineId == TargetLineId)
        return refuse(QStringLiteral("as duas linhas são a mesma"));
    if (m_transfer.active())
        return refuse(QStringLiteral("a transferência da linha %1 para a linha %2 ainda está em andamento")
                          .arg(m_transfer.lineId())
                          .arg(m_transfer.targetLineId()));
    for (const int lineId : {LineId, TargetLineId}) {
        const Line& l = line(lineId);
        if (!l.call || !l.established || !isUp(l.call))
            return refuse(QStringLiteral("a linha %1 não tem chamada estabelecida").arg(lineId));
        if (l.call->getConference())
            return refuse(QStringLiteral("a chamada da linha %1 está em uma conferência").arg(lineId));
    }
    Line& l = line(LineId);
    const Line& target = line(TargetLineId);
    if (!referToTarget(l, target))
        return refuse(QStringLiteral("o liblinphone não enviou o pedido"));
    // Only now: what liblinphone reported inside the request (its first transfer state) belongs to no transfer yet.
    m_transfer.start(LineId, TargetLineId, l.call, target.call);
}

bool EngineLines::referToTarget(Line& l, const Line& target)
{
    // Refer-To names the target's Contact, the device that holds the dialog to replace (RFC 5589), as liblinphone's
    // transferToAnother does not: it names the target's address as the dialog's From or To has it, without a port,
    // which reaches a phone on another port than 5060 only through a registrar.
    const auto factory = linphone::Factory::get();
    const std::string contact = target.call->getRemoteContact();
    const auto contactAddress = contact.empty() ? nullptr : factory->createAddress(contact);
    const auto log = target.call->getCallLog();
    const std::string callId = log ? log->getCallId() : std::string();
    if (contactAddress && !callId.empty() && !target.localTag.isEmpty() && !target.remoteTag.isEmpty()) {
        if (auto referTo = factory->createAddress(contactAddress->asStringUriOnly())) {
            // The target compares to-tag with its own tag and from-tag with ours (RFC 3891).
            referTo->setHeader("Replaces", QStringLiteral("%1;to-tag=%2;from-tag=%3")
                                               .arg(QString::fromStdString(callId), target.remoteTag, target.localTag)
                                               .toStdString());
            return l.call->transferTo(referTo) == 0;
        }
    }
    return l.call->transferToAnother(target.call) == 0;
}

void EngineLines::onAck(const std::shared_ptr<linphone::Call>& call, const QString& from, const QString& to,
                        bool received)
{
    const int lineId = m_lines.lineOf(call.get());
    if (lineId == 0)
        return;
    // Within a dialog a side's requests carry its own tag in From and the other side's in To, whoever began it.
    Line& l = line(lineId);
    const QString fromTag = tagOf(from);
    const QString toTag = tagOf(to);
    if (fromTag.isEmpty() || toTag.isEmpty())
        return;
    l.localTag = received ? toTag : fromTag;
    l.remoteTag = received ? fromTag : toTag;
}

void EngineLines::onTransferState(const std::shared_ptr<linphone::Call>& call, int state)
{
    if (m_transfer.onTransferState(call.get(), state) != ConsultTransfer::Outcome::Pending)
        transferDecided();
}

void EngineLines::followTransfer()
{
    if (!m_transfer.active())
        return;
    if (m_transfer.expire() == ConsultTransfer::Outcome::Failed)
        return transferDecided();
    if (!m_transfer.takeLeftovers())
        return;
    // A far end that did not end its call after the transfer (the target keeps the replaced dialog) is hung up on.
    for (const int lineId : {m_transfer.lineId(), m_transfer.targetLineId()}) {
        Line& l = line(lineId);
        if (l.call && m_transfer.holds(l.call.get()) && isUp(l.call)) {
            l.hungUpLocally = true;
            l.call->terminate();
        }
    }
}

void EngineLines::transferDecided()
{
    const bool failed = m_transfer.outcome() == ConsultTransfer::Outcome::Failed;
    if (failed)
        m_engine.notify(m_transfer.failure());
    for (const int lineId : {m_transfer.lineId(), m_transfer.targetLineId()}) {
        Line& l = line(lineId);
        if (l.call && l.endWaitsForTransfer)
            clearLine(lineId, l.call);
    }
    // A success is followed until both calls are reported (clearLine); a failure leaves the calls as they are.
    if (failed)
        m_transfer.finish();
}

void EngineLines::lineEnded(int lineId, const std::shared_ptr<linphone::Call>& call)
{
    Line& l = line(lineId);
    if (m_transfer.pending() && m_transfer.holds(call.get()) && l.endedLocally.isEmpty()) {
        l.endWaitsForTransfer = true;
        m_transfer.lineEnded(lineId);
        return;
    }
    clearLine(lineId, call);
}

void EngineLines::HoldRetrieveCall(int LineId)
{
    if (!validLine(LineId, "HoldRetrieveCall"))
        return;
    Line& l = line(LineId);
    if (!l.call)
        return m_engine.notify(QStringLiteral("HoldRetrieveCall: no call on line %1").arg(LineId));
    if (l.call->getState() == State::Paused) {
        l.heldByOperator = false;
        l.heldBySwitch = false;
        l.call->resume();
    } else if (isActive(l.call)) {
        l.heldByOperator = true;
        l.call->pause();
    } else {
        m_engine.notify(QStringLiteral("HoldRetrieveCall: the call on line %1 cannot be held now").arg(LineId));
    }
}

void EngineLines::SendTone(int LineId, const QString& Tone)
{
    static const QString tones = QStringLiteral("0123456789*#ABCD");
    if (Tone.size() != 1 || !tones.contains(Tone.at(0).toUpper()))
        return m_engine.notify(QStringLiteral("SendTone: invalid tone"));
    if (!validLine(LineId, "SendTone"))
        return;
    Line& l = line(LineId);
    if (!l.call || !l.established)
        return m_engine.notify(QStringLiteral("SendTone: no established call on line %1").arg(LineId));
    l.call->sendDtmf(char(Tone.at(0).toUpper().toLatin1()));
}

void EngineLines::reportConnection(int lineId)
{
    Line& l = line(lineId);
    if (l.connectionReported || !l.call)
        return;
    l.connectionReported = true;
    auto log = l.call->getCallLog();
    const QString from = CallAddresses::reportedAddress(log ? log->getFromAddress() : nullptr);
    const QString to = CallAddresses::reportedAddress(log ? log->getToAddress() : nullptr);
    const int id = l.connectionId;
    m_engine.post([this, from, to, id, lineId] { emit establishedConnection(from, to, id, lineId); });
}

void EngineLines::reportHold(int lineId, bool held)
{
    Line& l = line(lineId);
    if (l.reportedHeld == held)
        return;
    l.reportedHeld = held;
    m_engine.post([this, lineId, held] { emit holdChanged(lineId, held ? 1 : 0); });
}

void EngineLines::clearLine(int lineId, const std::shared_ptr<linphone::Call>& call)
{
    Line& l = line(lineId);
    int status = 0;
    const CallEnd::Facts facts{l.established,     l.outgoing,  l.rejected,
                               l.hungUpLocally,   l.forwarded, l.ringingSince.isValid() ? l.ringingSince.elapsed() : 0,
                               m_ringLimitSeconds};
    const bool transferred =
        m_transfer.outcome() == ConsultTransfer::Outcome::Succeeded && m_transfer.holds(call.get());
    const QString text = !l.endedLocally.isEmpty()
                             ? QStringLiteral("Call completed: ended locally (%1)").arg(l.endedLocally)
                         : transferred ? m_transfer.clearedText()
                                       : CallEnd::clearedText(facts, call, &status);
    const int id = l.connectionId;
    if (l.connectionReported)
        m_engine.post([this, id, lineId] { emit clearedConnection(id, lineId); });
    m_engine.post([this, text, status, lineId] { emit clearedCall(text, status, lineId); });
    reportMissed(lineId, facts, status);
    m_parts.recordings.callEnded(lineId, call);
    l = Line();
    // A successful transfer is over once neither of its calls is on a line any more.
    if (m_transfer.outcome() == ConsultTransfer::Outcome::Succeeded &&
        !m_transfer.holds(line(m_transfer.lineId()).call.get()) &&
        !m_transfer.holds(line(m_transfer.targetLineId()).call.get()))
        m_transfer.finish();
}

void EngineLines::onCallState(const std::shared_ptr<linphone::Call>& call, int stateValue)
{
    // A call's video starts just before one of its state changes (an answer included, also the one given here):
    // the display's GL context is let go at once, before the next change can end that display.
    struct ReleaseVideoContext
    {
        ~ReleaseVideoContext() { releaseVideoDrawingContext(); }
    } releaseVideoContext;
    const State state = State(stateValue);
    if (state != State::End && state != State::Error && state != State::Released)
        m_parts.video.videoMayStart();
    int lineId = m_lines.lineOf(call.get());
    if (lineId == 0 && m_lines.pendingOutgoingLine() != 0 && call->getDir() == linphone::Call::Dir::Outgoing) {
        lineId = m_lines.pendingOutgoingLine();
        line(lineId).call = call;
        m_lines.setPendingOutgoingLine(0);
    }
    if (lineId != 0)
        listenTo(lineId);

    switch (state) {
    case State::IncomingReceived: {
        if (lineId != 0)
            break;
        const int free = admitIncoming(call);
        if (free == 0)
            break;
        m_lines.take(free, call, false);
        listenTo(free);
        line(free).ringingSince.start();
        const QString from = CallAddresses::reportedAddress(call->getRemoteAddress());
        line(free).callerAddress = from;
        reportConnection(free);
        // A call that replaces one of ours (the far end handed its call to us by a consult transfer) is taken at once,
        // as liblinphone would take it, but with the line's own parameters (its recording file). It never rings: the
        // operator took the call it replaces, and the shown line follows it there.
        if (const auto replaced = call->getReplacedCall()) {
            const int replacedLine = m_lines.lineOf(replaced.get());
            m_engine.post([this, from, free, replacedLine] { emit replacingCall(from, free, replacedLine); });
            if (replacedLine == m_currentLine) {
                m_currentLine = free;
                m_engine.post([this, free] { emit lineSwitched(free); });
            }
            autoAnswer(free);
            break;
        }
        m_engine.post([this, from, free] { emit incomingCall(from, free); });
        if (m_engine.config().AutoAnswerEnabled() != 0)
            autoAnswer(free);
        break;
    }
    case State::OutgoingInit:
    case State::OutgoingProgress:
        if (lineId == 0) {
            // A call liblinphone places itself, such as the one a transfer asks for.
            const int free = m_lines.lowestFreeLine();
            if (free == 0) {
                call->terminate();
                break;
            }
            m_lines.take(free, call, true);
            listenTo(free);
        }
        break;
    case State::OutgoingRinging:
    case State::OutgoingEarlyMedia: {
        if (lineId == 0)
            break;
        Line& l = line(lineId);
        reportConnection(lineId);
        const bool early = state == State::OutgoingEarlyMedia;
        bool& done = early ? l.alerted183 : l.alerted180;
        if (!done) {
            done = true;
            const int id = l.connectionId;
            const int code = early ? 183 : 180;
            m_engine.post([this, id, code] { emit remoteAlerting(id, code, SipAddress::reasonPhrase(code)); });
        }
        break;
    }
    case State::Connected: {
        if (lineId == 0 || line(lineId).established)
            break;
        line(lineId).established = true;
        reportConnection(lineId);
        const QString remote = CallAddresses::reportedUri(call->getRemoteAddress());
        m_engine.post([this, remote, lineId] {
            emit callEstablished(QStringLiteral("Call established with %1").arg(remote), lineId);
        });
        break;
    }
    case State::StreamsRunning:
        if (lineId != 0) {
            reportHold(lineId, false);
            mediaStreamsRunning(lineId);
            m_parts.encryption.reportEncryption(lineId, line(lineId).call, line(lineId).encryptionReported);
        }
        break;
    case State::Paused:
    case State::PausedByRemote:
        if (lineId != 0) {
            reportHold(lineId, true);
            m_parts.recordings.startRecorder(lineId, line(lineId).call);
        }
        break;
    case State::Error:
    case State::End:
        if (state == State::Error)
            m_parts.transport.reportTlsFailure();
        m_parts.playback.callEnded(call);
        if (lineId != 0)
            lineEnded(lineId, call);
        break;
    case State::Released: {
        m_parts.recordings.callReleased(call.get());
        forgetCallLog(call);
        break;
    }
    default:
        break;
    }
}

int EngineLines::JoinToCurrentCall(int LineId)
{
    if (!validLine(LineId, "JoinToCurrentCall"))
        return 0;
    auto refuse = [this](const QString& why) {
        m_engine.notify(why);
        return 0;
    };
    // Calls made without a registration carry a contact of their own (see callParams): without it a party
    // leaving the conference would crash liblinphone 5.1.
    Line& here = line(m_currentLine);
    Line& other = line(LineId);
    if (LineId == m_currentLine)
        return refuse(QStringLiteral("JoinToCurrentCall: line %1 is the current line").arg(LineId));
    if (!here.call || !here.established || !isUp(here.call))
        return refuse(QStringLiteral("JoinToCurrentCall: no established call on line %1").arg(m_currentLine));
    if (!other.call || !other.established || !isUp(other.call))
        return refuse(QStringLiteral("JoinToCurrentCall: no established call on line %1").arg(LineId));

    const auto core = m_engine.core();
    auto conference = core->getConference();
    if (!conference) {
        auto params = core->createConferenceParams();
        params->enableVideo(false);
        params->enableLocalParticipant(true);
        conference = core->createConferenceWithParams(params);
        if (!conference)
            return refuse(QStringLiteral("JoinToCurrentCall: the conference could not be created"));
    }
    // Calls held by the operator are taken back: everyone in a conference hears everyone.
    for (Line* l : {&here, &other}) {
        l->heldByOperator = false;
        l->heldBySwitch = false;
        // addParticipant reports a failure for a call it still takes in (one it must resume or update first):
        // what counts is whether the call is in the conference afterwards.
        if (!l->call->getConference())
            conference->addParticipant(l->call);
    }
    if (here.call->getConference() != conference || other.call->getConference() != conference)
        return refuse(QStringLiteral("JoinToCurrentCall: the calls of lines %1 and %2 could not join the conference")
                          .arg(m_currentLine)
                          .arg(LineId));
    return 1;
}

void EngineLines::onDtmf(const std::shared_ptr<linphone::Call>& call, int dtmf)
{
    const int lineId = m_lines.lineOf(call.get());
    // Digits keyed while the recording is masked are card data: they are reported nowhere.
    if (lineId == 0 || m_parts.recordings.masked(lineId))
        return;
    const int id = line(lineId).connectionId;
    m_engine.post([this, dtmf, id, lineId] { emit toneReceived(dtmf, id, lineId); });
}

void EngineLines::onEncryptionChanged(const std::shared_ptr<linphone::Call>& call, bool on)
{
    const int lineId = m_lines.lineOf(call.get());
    if (lineId != 0)
        m_parts.encryption.onEncryptionChanged(lineId, call, on, line(lineId).encryptionReported);
}

void EngineLines::mediaStreamsRunning(int lineId)
{
    Line& l = line(lineId);
    m_parts.recordings.startRecorder(lineId, l.call);
    if (l.call)
        m_parts.playback.feedInput(l.call);
}

void EngineLines::reportMissed(int lineId, const CallEnd::Facts& facts, int status)
{
    const Line& l = line(lineId);
    // An incoming call the operator never answered; one the engine answered itself is answered too.
    if (l.outgoing || l.established || l.callerAddress.isEmpty())
        return;
    const MissedCallReason reason = CallEnd::missedReason(facts, status);
    m_engine.post([this, from = l.callerAddress, lineId, reason] { emit missedCall(from, lineId, reason); });
}

void EngineLines::endingAll(const QString& why)
{
    // Every call ends with the core: a transfer under way ends with them, unreported.
    m_transfer.finish();
    // Each call is reported from its End state, or by clearAll when none comes.
    for (Line& l : m_lines) {
        if (l.call)
            l.endedLocally = why;
    }
}

void EngineLines::clearAll(const QString& why)
{
    m_transfer.finish();
    for (int lineId = 1; lineId <= LineCount; ++lineId) {
        Line& l = line(lineId);
        if (!l.call)
            continue;
        if (!why.isEmpty()) {
            const int id = l.connectionId;
            const QString text = QStringLiteral("Call completed: ended locally (%1)").arg(why);
            if (l.connectionReported)
                m_engine.post([this, id, lineId] { emit clearedConnection(id, lineId); });
            m_engine.post([this, text, lineId] { emit clearedCall(text, 0, lineId); });
            reportMissed(lineId, CallEnd::Facts(), 0);
        }
        m_parts.recordings.finishLine(lineId);
    }
    m_parts.recordings.finishClosing();
    m_lines.clear();
}

// liblinphone keeps a log of every call in memory for as long as the core lives (without its database, with no
// limit): a phone that takes calls all day would grow by every one of them. The history is the program's own, so
// an ended call's log is dropped. Only a log the core's list holds is removed: the library releases it on removal.
void EngineLines::forgetCallLog(const std::shared_ptr<linphone::Call>& call)
{
    const auto log = call->getCallLog();
    const auto core = m_engine.core();
    if (!core || !log)
        return;
    for (const auto& kept : core->getCallLogs()) {
        if (kept == log ||
            (kept && kept->getCallId() == log->getCallId() && kept->getStartDate() == log->getStartDate())) {
            core->removeCallLog(kept);
            return;
        }
    }
}

void EngineLines::listenTo(int lineId)
{
    Line& l = line(lineId);
    if (l.call && !l.listened) {
        l.listened = true;
        l.call->addListener(m_callListener);
    }
}
