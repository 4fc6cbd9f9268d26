#pragma once

#include <QString>

#include <memory>

namespace linphone {
class Call;
} // namespace linphone
class EngineContext;
class EngineTransport;

// Forwarding of incoming calls from the configuration (ForwardAddress, ForwardWhen, ForwardAfterSeconds): where to,
// and whether a call is redirected at once, when the phone is busy or away, or after ringing unanswered. A setting
// that cannot work leaves forwarding off, and the status log names its key once.
class EngineForwarding final
{
public:
    EngineForwarding(EngineContext& engine, const EngineTransport& transport);

    // Reads and checks the configuration; the core must be running (its port is the phone's own address).
    void applyForwarding();
    bool always() const { return m_when == When::Always; }
    // No free line, or the operator away.
    bool whenBusy() const { return m_when == When::Busy; }
    // Milliseconds of ringing before an unanswered call is forwarded; 0 when it never is.
    int noAnswerAfterMs() const { return m_when == When::NoAnswer ? m_afterSeconds * 1000 : 0; }
    // Redirects the call (302); false, said in the status log, when liblinphone refuses.
    bool forward(const std::shared_ptr<linphone::Call>& call);

    static constexpr int MinAfterSeconds = 5;
    static constexpr int MaxAfterSeconds = 110;

private:
    enum class When
    {
        Off,
        Always,
        Busy,
        NoAnswer
    };
    // Why the configured forwarding cannot work, naming the key; empty when it can.
    QString refusal(const QString& target, When when, int afterSeconds) const;
    bool isOwnAddress(const QString& target) const;

    EngineContext& m_engine;
    const EngineTransport& m_transport;
    When m_when = When::Off;
    QString m_target;
    int m_afterSeconds = 0;
    // The last refusal told to the status log: the same one is not told again at every settings change.
    QString m_toldRefusal;
};
