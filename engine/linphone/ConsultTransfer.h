#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

namespace linphone {
class Call;
} // namespace linphone

// The consult transfer under way, if any: the call of one line handed to the far end of another line's call (REFER
// with Replaces). It follows what liblinphone reports of it and the time it takes, and words what the operator is told;
// EngineLines acts on the calls.
//
// The far end of the target line usually ends that call (the call that replaces it has taken its place) a moment
// before the transferred party reports success. So a line of the transfer whose call ends while the transfer is under
// way has its end reported once the outcome is known, or after a short wait.
class ConsultTransfer final
{
public:
    enum class Outcome
    {
        Pending,
        Succeeded,
        Failed
    };

    explicit ConsultTransfer(int limitSeconds);

    // "Transferência da linha 1 para a linha 2 não iniciada: <why>".
    static QString notStarted(int lineId, int targetLineId, const QString& why);

    void start(int lineId, int targetLineId, const std::shared_ptr<linphone::Call>& call,
               const std::shared_ptr<linphone::Call>& targetCall);
    // Under way: neither succeeded nor failed yet.
    bool pending() const { return m_lineId != 0 && m_outcome == Outcome::Pending; }
    // Under way or succeeded, until both lines' calls have been reported.
    bool active() const { return m_lineId != 0; }
    int lineId() const { return m_lineId; }
    int targetLineId() const { return m_targetLineId; }
    // One of the two calls of the transfer.
    bool holds(const linphone::Call* call) const { return call && (call == m_call || call == m_targetCall); }
    Outcome outcome() const { return m_outcome; }
    // The status-log text of a failure; empty otherwise.
    const QString& failure() const { return m_failure; }

    // liblinphone's transfer state of the transferred call (linphone::Call::State); what it decides.
    Outcome onTransferState(const linphone::Call* call, int state);
    // A line of a pending transfer ended (its report waits): the wait for the outcome starts.
    void lineEnded(int lineId);
    // From the timer: the pending transfer failed when it took too long, or when a line ended and no outcome followed.
    Outcome expire();
    // True once after success, when the far ends have had their moment to end the two calls themselves: those still up
    // are the engine's to hang up.
    bool takeLeftovers();
    // The cleared text of a line the transfer took away.
    QString clearedText() const;
    // Both lines are reported, or the engine is ending every call: nothing is under way any more.
    void finish();

private:
    Outcome fail(const QString& why);

    int m_limitMs;
    int m_lineId = 0;
    int m_targetLineId = 0;
    const linphone::Call* m_call = nullptr;
    const linphone::Call* m_targetCall = nullptr;
    // The transferred party took the request and is calling (a NOTIFY with a provisional answer came).
    bool m_accepted = false;
    // The first line whose call ended while the transfer was under way.
    int m_endedLineId = 0;
    Outcome m_outcome = Outcome::Pending;
    QString m_failure;
    QElapsedTimer m_since;
    QElapsedTimer m_lineEndedSince;
    QElapsedTimer m_succeededSince;
    bool m_leftoversTaken = false;
};
