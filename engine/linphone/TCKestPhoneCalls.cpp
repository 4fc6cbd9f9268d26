#include "engine/linphone/TCKestPhone.h"

#include "engine/linphone/SipAddress.h"
#include "engine/linphone/VideoContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linphone++/linphone.hh>

using State = linphone::Call::State;

namespace {

bool isRinging(const std::shared_ptr<linphone::Call>& call)
{
    const State s = call->getState();
    return s == State::IncomingReceived || s == State::IncomingEarlyMedia;
}

// What an incoming call's From and To may carry. Real caller names and addresses are far shorter; longer ones
// only come from broken or hostile senders, and are refused rather than shown.
constexpr int MaxIncomingDisplayName = 256;
constexpr int MaxIncomingUri = 512;
// What the engine reports of an address at most, so that no event carries a sender's megabytes.
constexpr int MaxReportedDisplayName = 128;
constexpr int MaxReportedUri = 512;

QString capped(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit - 1) + QChar(0x2026);
}

// Which header of an incoming call is too long to be taken, or nothing.
const char* overlongHeader(const std::shared_ptr<linphone::Call>& call)
{
    const std::pair<const char*, std::shared_ptr<const linphone::Address>> headers[] = {
        {"From", call->getRemoteAddress()}, {"To", call->getToAddress()}};
    for (const auto& [name, address] : headers) {
        if (!address)
            continue;
        if (QString::fromStdString(address->getDisplayName()).size() > MaxIncomingDisplayName ||
            address->asStringUriOnly().size() > size_t(MaxIncomingUri))
            return name;
    }
    return nullptr;
}

bool isActive(const std::shared_ptr<linphone::Call>& call)
{
    const State s = call->getState();
    return s == State::Connected || s == State::StreamsRunning || s == State::Updating ||
           s == State::UpdatedByRemote || s == State::PausedByRemote;
}

} // namespace

bool TCKestPhone::validLine(int lineId, const char* operation)
{
    if (lineId >= 1 && lineId <= LineCount)
        return true;
    notify(QStringLiteral("%1: invalid line %2 (lines are 1 to %3)")
               .arg(QLatin1String(operation))
               .arg(lineId)
               .arg(LineCount));
    return false;
}

int TCKestPhone::lineOf(const linphone::Call* call) const
{
    for (int i = 0; i < LineCount; ++i) {
        if (m_lines[size_t(i)].call.get() == call)
            return i + 1;
    }
    return 0;
}

int TCKestPhone::lowestFreeLine() const
{
    for (int i = 0; i < LineCount; ++i) {
        if (!m_lines[size_t(i)].call && !(m_pendingOutgoingLine == i + 1))
            return i + 1;
    }
    return 0;
}

int TCKestPhone::lineOfConnection(int connectionId) const
{
    for (int i = 0; i < LineCount; ++i) {
        if (m_lines[size_t(i)].call && m_lines[size_t(i)].connectionId == connectionId)
            return i + 1;
    }
    return 0;
}

std::shared_ptr<linphone::Call> TCKestPhone::currentCall() const { return m_lines[size_t(m_currentLine - 1)].call; }

QString TCKestPhone::addressText(const std::shared_ptr<const linphone::Address>& address) const
{
    if (!address)
        return QString();
    const QString uri = capped(QString::fromStdString(address->asStringUriOnly()), MaxReportedUri);
    QString name;
    for (const QChar c : QString::fromStdString(address->getDisplayName())) {
        if (c.unicode() >= 0x20 && c != QLatin1Char('"') && c != QLatin1Char('\\') && c != QChar(0x7f))
            name += c;
    }
    name = capped(name.trimmed(), MaxReportedDisplayName);
    return name.isEmpty() ? uri : QStringLiteral("\"%1\" <%2>").arg(name, uri);
}

QString TCKestPhone::normalizedTarget(const QString& text, QString* error) const
{
    const QString uri = SipAddress::normalize(text, m_config.RegDomain(), error);
    if (uri.isEmpty())
        return uri;
    auto address = linphone::Factory::get()->createAddress(uri.toStdString());
    if (!address) {
        *error = QStringLiteral("not a valid SIP address");
        return QString();
    }
    // A peer dialled by its address is reached over the configured transport, never UDP behind the operator's back.
    if (!m_transport.transportParameter().isEmpty() && !uri.contains(QLatin1String("transport="), Qt::CaseInsensitive))
        return uri + m_transport.transportParameter();
    return uri;
}

std::shared_ptr<linphone::CallParams> TCKestPhone::callParams(Line& l, const std::shared_ptr<linphone::Call>& call)
{
    auto params = m_core->createCallParams(call);
    m_video.setVideoParams(params, call);
    // Every call records into its own file in the state folder; StartRecording decides whether it is kept. A file
    // already there is another call's audio (one the recovery could not deliver): it is never reused or deleted.
    const QDir state(m_options.stateFolder);
    l.recordingFile = state.absoluteFilePath(QStringLiteral("call-%1.wav").arg(l.connectionId));
    for (int n = 2; QFileInfo::exists(l.recordingFile) || QFileInfo::exists(l.recordingFile + QStringLiteral(".takes")); ++n)
        l.recordingFile = state.absoluteFilePath(QStringLiteral("call-%1-%2.wav").arg(l.connectionId).arg(n));
    params->setRecordFile(l.recordingFile.toStdString());
    // Without a registration liblinphone 5.1 gives a call no contact of its own (it keeps the primary contact
    // without host and port), and a conference crashes when such a call leaves it. A Contact header of our own
    // is kept as the call's contact; belle-sip still writes the transport's address and port on the wire.
    auto account = m_core->getDefaultAccount();
    if (!account || account->getState() != linphone::RegistrationState::Ok) {
        const QString host = bindAddress().isEmpty() ? QStringLiteral("127.0.0.1") : bindAddress();
        const QString user = QString::fromStdString(linphone::Factory::get()
                                                        ->createAddress(localIdentity().toStdString())
                                                        ->getUsername());
        params->addCustomHeader("Contact", QStringLiteral("<sip:%1@%2:%3%4>")
                                               .arg(user, host)
                                               .arg(m_appliedSipPort)
                                               .arg(m_transport.transportParameter())
                                               .toStdString());
    }
    return params;
}

void TCKestPhone::SetCurrentLine(int LineId)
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
    post([this, LineId] { emit OnLineSwiched(LineId); });
}

void TCKestPhone::StartCall(const QString& Destination)
{
    const int lineId = m_currentLine;
    auto fail = [this, lineId](const QString& why, int status) {
        post([this, why, status, lineId] {
            emit OnClearedCall(QStringLiteral("Call completed: call not placed, %1").arg(why), status, lineId);
        });
    };
    if (!m_core)
        return fail(QStringLiteral("the engine is not initialized"), 503);
    if (line(lineId).call)
        return fail(QStringLiteral("line %1 already has a call").arg(lineId), 486);
    QString error;
    const QString target = normalizedTarget(Destination, &error);
    if (target.isEmpty())
        return fail(QStringLiteral("invalid address (%1)").arg(error), 484);

    Line& l = line(lineId);
    l = Line();
    l.connectionId = m_nextConnectionId++;
    l.outgoing = true;
    l.sequence = m_nextSequence++;
    auto params = callParams(l, nullptr);
    m_pendingOutgoingLine = lineId;
    auto call = m_core->inviteAddressWithParams(linphone::Factory::get()->createAddress(target.toStdString()), params);
    m_pendingOutgoingLine = 0;
    if (!call) {
        if (!l.call) {
            QFile::remove(l.recordingFile);
            l = Line();
            fail(QStringLiteral("liblinphone refused the call to %1").arg(target), 500);
        }
        return;
    }
    if (!l.call && call->getState() != State::Released && call->getState() != State::End &&
        call->getState() != State::Error)
        l.call = call;
}

void TCKestPhone::hangUpLine(int lineId)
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

void TCKestPhone::HangUp(int ConnectionId)
{
    const int lineId = lineOfConnection(ConnectionId);
    if (lineId == 0)
        return notify(QStringLiteral("HangUp: no connection %1").arg(ConnectionId));
    hangUpLine(lineId);
}

void TCKestPhone::HangUpLastCall()
{
    // The current line's call first: that is the one the call button shows.
    int lineId = line(m_currentLine).call ? m_currentLine : 0;
    quint64 newest = 0;
    for (int i = 1; lineId == 0 && i <= LineCount; ++i) {
        if (line(i).call && line(i).sequence > newest)
            newest = line(i).sequence;
    }
    for (int i = 1; lineId == 0 && newest != 0 && i <= LineCount; ++i) {
        if (line(i).call && line(i).sequence == newest)
            lineId = i;
    }
    if (lineId == 0)
        return notify(QStringLiteral("HangUpLastCall: no call"));
    hangUpLine(lineId);
}

void TCKestPhone::AnswerCall()
{
    Line& l = line(m_currentLine);
    if (!l.call || !isRinging(l.call))
        return notify(QStringLiteral("AnswerCall: no incoming call on line %1").arg(m_currentLine));
    l.call->acceptWithParams(callParams(l, l.call));
}

void TCKestPhone::autoAnswer(int lineId)
{
    // Answered as the operator would answer it (the same record file), on the line it arrived on, without
    // waiting for another iteration: the caller never hears it ring.
    Line& l = line(lineId);
    auto call = l.call;
    if (call && isRinging(call) && call->acceptWithParams(callParams(l, call)) != 0)
        notify(QStringLiteral("AutoAnswer: the call on line %1 could not be answered").arg(lineId));
}

void TCKestPhone::RejectCall()
{
    Line& l = line(m_currentLine);
    if (!l.call || !isRinging(l.call))
        return notify(QStringLiteral("RejectCall: no incoming call on line %1").arg(m_currentLine));
    l.rejected = true;
    l.call->decline(linphone::Reason::Declined);
}

void TCKestPhone::HangUpLine(int LineId)
{
    if (!validLine(LineId, "HangUpLine"))
        return;
    if (!line(LineId).call)
        return notify(QStringLiteral("HangUpLine: no call on line %1").arg(LineId));
    hangUpLine(LineId);
}

void TCKestPhone::TransferCall(const QString& Destination)
{
    TransferCall(m_currentLine, Destination);
}

void TCKestPhone::TransferCall(int LineId, const QString& Destination)
{
    if (!validLine(LineId, "TransferCall"))
        return;
    Line& l = line(LineId);
    if (!l.call || !l.established)
        return notify(QStringLiteral("TransferCall: no established call on line %1").arg(LineId));
    QString error;
    const QString target = normalizedTarget(Destination, &error);
    if (target.isEmpty())
        return notify(QStringLiteral("TransferCall: invalid address (%1)").arg(error));
    if (l.call->transferTo(linphone::Factory::get()->createAddress(target.toStdString())) != 0)
        notify(QStringLiteral("TransferCall: transfer to %1 failed").arg(target));
}

void TCKestPhone::HoldRetrieveCurrentCall()
{
    HoldRetrieveCall(m_currentLine);
}

void TCKestPhone::HoldRetrieveCall(int LineId)
{
    if (!validLine(LineId, "HoldRetrieveCall"))
        return;
    Line& l = line(LineId);
    if (!l.call)
        return notify(QStringLiteral("HoldRetrieveCall: no call on line %1").arg(LineId));
    if (l.call->getState() == State::Paused) {
        l.heldByOperator = false;
        l.heldBySwitch = false;
        l.call->resume();
    } else if (isActive(l.call)) {
        l.heldByOperator = true;
        l.call->pause();
    } else {
        notify(QStringLiteral("HoldRetrieveCall: the call on line %1 cannot be held now").arg(LineId));
    }
}

void TCKestPhone::SendTone(const QString& Tone)
{
    SendTone(m_currentLine, Tone);
}

void TCKestPhone::SendTone(int LineId, const QString& Tone)
{
    static const QString tones = QStringLiteral("0123456789*#ABCD");
    if (Tone.size() != 1 || !tones.contains(Tone.at(0).toUpper()))
        return notify(QStringLiteral("SendTone: invalid tone"));
    if (!validLine(LineId, "SendTone"))
        return;
    Line& l = line(LineId);
    if (!l.call || !l.established)
        return notify(QStringLiteral("SendTone: no established call on line %1").arg(LineId));
    l.call->sendDtmf(char(Tone.at(0).toUpper().toLatin1()));
}

void TCKestPhone::takeLine(int lineId, const std::shared_ptr<linphone::Call>& call, bool outgoing)
{
    Line& l = line(lineId);
    l = Line();
    l.call = call;
    l.outgoing = outgoing;
    l.connectionId = m_nextConnectionId++;
    l.sequence = m_nextSequence++;
}

void TCKestPhone::reportConnection(int lineId)
{
    Line& l = line(lineId);
    if (l.connectionReported || !l.call)
        return;
    l.connectionReported = true;
    auto log = l.call->getCallLog();
    const QString from = addressText(log ? log->getFromAddress() : nullptr);
    const QString to = addressText(log ? log->getToAddress() : nullptr);
    const int id = l.connectionId;
    post([this, from, to, id, lineId] { emit OnEstablishedConnection(from, to, id, lineId); });
}

void TCKestPhone::reportHold(int lineId, bool held)
{
    Line& l = line(lineId);
    if (l.reportedHeld == held)
        return;
    l.reportedHeld = held;
    post([this, lineId, held] { emit OnHoldCall(lineId, held ? 1 : 0); });
}

QString TCKestPhone::clearedText(const Line& l, const std::shared_ptr<linphone::Call>& call, int* status) const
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
            return l.hungUpLocally ? QStringLiteral("Call completed: hung up") : QStringLiteral("Call completed: remote party hung up");
        return QStringLiteral("Call completed: ended with %1").arg(described(*status));
    }

    int sipStatus = code >= 300 ? code : 0;
    if (sipStatus == 0) {
        switch (reason) {
        case linphone::Reason::Busy: sipStatus = 486; break;
        case linphone::Reason::Declined: sipStatus = 603; break;
        case linphone::Reason::NotFound: sipStatus = 404; break;
        case linphone::Reason::NotAnswered:
        case linphone::Reason::NoResponse: sipStatus = 408; break;
        case linphone::Reason::IOError: sipStatus = 503; break;
        case linphone::Reason::TemporarilyUnavailable: sipStatus = 480; break;
        default: sipStatus = 487; break;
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
    // liblinphone gives a caller's CANCEL the reason of an unanswered call; only the ring time tells the caller who
    // gave up from the call that rang out.
    const qint64 rang = l.ringingSince.isValid() ? l.ringingSince.elapsed() : 0;
    if ((sipStatus == 408 || sipStatus == 487) && rang < (IncomingTimeoutSeconds - 1) * 1000) {
        *status = 487;
        return QStringLiteral("Call missed: the caller hung up before the answer (%1)").arg(described(487));
    }
    if (sipStatus == 408)
        return QStringLiteral("Call missed: not answered in %1 s (%2)").arg(IncomingTimeoutSeconds).arg(described(408));
    return QStringLiteral("Call missed (%1)").arg(described(sipStatus));
}

void TCKestPhone::clearLine(int lineId, const std::shared_ptr<linphone::Call>& call, int)
{
    Line& l = line(lineId);
    int status = 0;
    const QString text = !l.endedLocally.isEmpty()
                             ? QStringLiteral("Call completed: ended locally (%1)").arg(l.endedLocally)
                             : clearedText(l, call, &status);
    const int id = l.connectionId;
    if (l.connectionReported)
        post([this, id, lineId] { emit OnClearedConnection(id, lineId); });
    post([this, text, status, lineId] { emit OnClearedCall(text, status, lineId); });
    m_closingRecordings[call.get()] = {l.recordingFile, l.takes};
    l = Line();
}

void TCKestPhone::onCallState(const std::shared_ptr<linphone::Call>& call, int stateValue)
{
    // A call's video starts just before one of its state changes (an answer included, also the one given here):
    // the display's GL context is let go at once, before the next change can end that display.
    struct ReleaseVideoContext {
        ~ReleaseVideoContext() { releaseVideoDrawingContext(); }
    } releaseVideoContext;
    const State state = State(stateValue);
    if (state != State::End && state != State::Error && state != State::Released)
        m_video.videoMayStart();
    int lineId = lineOf(call.get());
    if (lineId == 0 && m_pendingOutgoingLine != 0 && call->getDir() == linphone::Call::Dir::Outgoing) {
        lineId = m_pendingOutgoingLine;
        line(lineId).call = call;
        m_pendingOutgoingLine = 0;
    }

    switch (state) {
    case State::IncomingReceived: {
        if (lineId != 0)
            break;
        if (const char* header = overlongHeader(call)) {
            // Refused before the operator sees it, with the reason in the answer: 400 Bad Request and a Reason
            // header naming the header.
            const QString why = QStringLiteral("%1 header too long").arg(QLatin1String(header));
            auto info = linphone::Factory::get()->createErrorInfo();
            info->set("SIP", linphone::Reason::Unknown, 400, why.toStdString(), "");
            auto cause = linphone::Factory::get()->createErrorInfo();
            cause->set("SIP", linphone::Reason::Unknown, 400, why.toStdString(), "");
            info->setSubErrorInfo(cause);
            call->declineWithErrorInfo(info);
            notify(QStringLiteral("Incoming call refused: %1 (400 Bad Request)").arg(why));
            break;
        }
        const int free = lowestFreeLine();
        if (free == 0) {
            // Six lines busy: the caller hears busy and the operator sees nothing.
            call->decline(linphone::Reason::Busy);
            break;
        }
        takeLine(free, call, false);
        line(free).ringingSince.start();
        reportConnection(free);
        const QString from = addressText(call->getRemoteAddress());
        post([this, from, free] { emit OnIncomingCall(from, free); });
        if (m_config.AutoAnswerEnabled() != 0)
            autoAnswer(free);
        break;
    }
    case State::OutgoingInit:
    case State::OutgoingProgress:
        if (lineId == 0) {
            // A call liblinphone places itself, such as the one a transfer asks for.
            const int free = lowestFreeLine();
            if (free == 0) {
                call->terminate();
                break;
            }
            takeLine(free, call, true);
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
            post([this, id, code] { emit OnRemoteAlerting(id, code, SipAddress::reasonPhrase(code)); });
        }
        break;
    }
    case State::Connected: {
        if (lineId == 0 || line(lineId).established)
            break;
        line(lineId).established = true;
        reportConnection(lineId);
        const QString remote =
            capped(QString::fromStdString(call->getRemoteAddress()->asStringUriOnly()), MaxReportedUri);
        post([this, remote, lineId] { emit OnEstablishedCall(QStringLiteral("Call established with %1").arg(remote), lineId); });
        break;
    }
    case State::StreamsRunning:
        if (lineId != 0) {
            reportHold(lineId, false);
            mediaStreamsRunning(lineId);
            m_encryption.reportEncryption(lineId, line(lineId).call, line(lineId).encryptionReported);
        }
        break;
    case State::Paused:
    case State::PausedByRemote:
        if (lineId != 0) {
            reportHold(lineId, true);
            startRecorder(line(lineId));
        }
        break;
    case State::Error:
    case State::End:
        if (state == State::Error)
            m_transport.reportTlsFailure();
        playbackCallEnded(call);
        if (lineId != 0)
            clearLine(lineId, call, stateValue);
        break;
    case State::Released: {
        auto closing = m_closingRecordings.find(call.get());
        if (closing != m_closingRecordings.end()) {
            finishRecording(closing->second);
            m_closingRecordings.erase(closing);
        }
        forgetCallLog(call);
        break;
    }
    default:
        break;
    }
}

void TCKestPhone::onDtmf(const std::shared_ptr<linphone::Call>& call, int dtmf)
{
    const int lineId = lineOf(call.get());
    if (lineId == 0)
        return;
    const int id = line(lineId).connectionId;
    post([this, dtmf, id, lineId] { emit OnToneReceived(dtmf, id, lineId); });
}

// liblinphone keeps a log of every call in memory for as long as the core lives (without its database, with no
// limit): a phone that takes calls all day would grow by every one of them. The history is the program's own, so
// an ended call's log is dropped. Only a log the core's list holds is removed: the library releases it on removal.
void TCKestPhone::forgetCallLog(const std::shared_ptr<linphone::Call>& call)
{
    const auto log = call->getCallLog();
    if (!m_core || !log)
        return;
    for (const auto& kept : m_core->getCallLogs()) {
        if (kept == log || (kept && kept->getCallId() == log->getCallId() && kept->getStartDate() == log->getStartDate())) {
            m_core->removeCallLog(kept);
            return;
        }
    }
}
