#include "engine/linphone/ConsultTransfer.h"

#include <linphone++/linphone.hh>

namespace {

using State = linphone::Call::State;

// How long the report of a line that ended during the transfer waits for its outcome. The replaced call ends just
// before the transferred party sends its success, a few milliseconds apart even through a proxy.
constexpr qint64 EndedLineWaitMs = 4000;
// How long after success the far ends have to end the two calls themselves (the transferred party's call liblinphone
// ends at once; the target's call its far end ends when the new call replaces it).
constexpr qint64 LeftoverWaitMs = 2000;

QString transferOf(int lineId, int targetLineId)
{
    return QStringLiteral("Transferência da linha %1 para a linha %2").arg(lineId).arg(targetLineId);
}

} // namespace

ConsultTransfer::ConsultTransfer(int limitSeconds) : m_limitMs(limitSeconds * 1000) {}

QString ConsultTransfer::notStarted(int lineId, int targetLineId, const QString& why)
{
    return transferOf(lineId, targetLineId) + QStringLiteral(" não iniciada: ") + why;
}

void ConsultTransfer::start(int lineId, int targetLineId, const std::shared_ptr<linphone::Call>& call,
                            const std::shared_ptr<linphone::Call>& targetCall)
{
    finish();
    m_lineId = lineId;
    m_targetLineId = targetLineId;
    m_call = call.get();
    m_targetCall = targetCall.get();
    m_since.start();
}

ConsultTransfer::Outcome ConsultTransfer::onTransferState(const linphone::Call* call, int state)
{
    if (!pending() || call != m_call)
        return Outcome::Pending;
    switch (State(state)) {
    case State::OutgoingProgress:
        m_accepted = true;
        return Outcome::Pending;
    case State::Connected:
        m_outcome = Outcome::Succeeded;
        m_succeededSince.start();
        return m_outcome;
    case State::Error:
        // Before any progress the transferred party refused the request (or failed at once); afterwards it is the new
        // call that failed.
        return fail(m_accepted
                        ? QStringLiteral("a chamada da parte da linha %1 para a parte da linha %2 não foi aceita")
                              .arg(m_lineId)
                              .arg(m_targetLineId)
                        : QStringLiteral("a parte da linha %1 não aceitou a transferência").arg(m_lineId));
    default:
        return Outcome::Pending;
    }
}

void ConsultTransfer::lineEnded(int lineId)
{
    if (pending() && (lineId == m_lineId || lineId == m_targetLineId) && !m_lineEndedSince.isValid()) {
        m_endedLineId = lineId;
        m_lineEndedSince.start();
    }
}

ConsultTransfer::Outcome ConsultTransfer::expire()
{
    if (!pending())
        return Outcome::Pending;
    if (m_lineEndedSince.isValid() && m_lineEndedSince.elapsed() >= EndedLineWaitMs)
        return fail(QStringLiteral("a chamada da linha %1 terminou antes").arg(m_endedLineId));
    if (m_since.elapsed() >= m_limitMs)
        return fail(QStringLiteral("sem resultado em %1 s").arg(m_limitMs / 1000));
    return Outcome::Pending;
}

bool ConsultTransfer::takeLeftovers()
{
    if (m_outcome != Outcome::Succeeded || m_leftoversTaken || m_succeededSince.elapsed() < LeftoverWaitMs)
        return false;
    m_leftoversTaken = true;
    return true;
}

QString ConsultTransfer::clearedText() const
{
    return QStringLiteral("Call completed: transferred (line %1 to line %2)").arg(m_lineId).arg(m_targetLineId);
}

void ConsultTransfer::finish()
{
    m_lineId = 0;
    m_targetLineId = 0;
    m_call = nullptr;
    m_targetCall = nullptr;
    m_accepted = false;
    m_leftoversTaken = false;
    m_endedLineId = 0;
    m_outcome = Outcome::Pending;
    m_failure.clear();
    m_since.invalidate();
    m_lineEndedSince.invalidate();
    m_succeededSince.invalidate();
}

ConsultTransfer::Outcome ConsultTransfer::fail(const QString& why)
{
    m_outcome = Outcome::Failed;
    m_failure = transferOf(m_lineId, m_targetLineId) + QStringLiteral(" não concluída: ") + why;
    return m_outcome;
}
