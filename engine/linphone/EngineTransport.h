#pragma once

#include <QString>

#include <memory>

namespace linphone {
class Core;
} // namespace linphone
class EngineContext;

// The SIP transport, one at a time (UDP, TCP or TLS, on its port), and TLS's checks of the server's certificate,
// from the configuration; and what a failed TLS connection was, for the status log.
class EngineTransport final
{
public:
    explicit EngineTransport(EngineContext& engine) : m_engine(engine) {}

    // The port the configuration asks for: the transport's own when set, else the listen port.
    int sipPort() const;
    // What a running core was started with: a change starts the engine afresh.
    QString transportKey() const;
    // The same as the core's configuration text, for the message when the port is taken.
    QString transportRc(int port) const;
    bool transportPortFree(const QString& address, int port) const;
    void configureTransports(const std::shared_ptr<linphone::Core>& core, int port) const;
    // The port the running core really listens on; -1 without a core.
    int usedSipPort() const;
    // ";transport=tcp" or ";transport=tls" for addresses the engine makes; empty for UDP.
    QString transportParameter() const;
    void applySecurity(const std::shared_ptr<linphone::Core>& core);
    void reportTlsFailure();

private:
    EngineContext& m_engine;
};
