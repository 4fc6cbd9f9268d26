#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace linphone {
class Address;
class Call;
class Core;
} // namespace linphone
class EngineConfig;
class LinphoneListener;

// What a part of the engine (EngineMessages, EngineAccount, ...) may ask of the engine it belongs to. Everything
// runs on the thread that drives the core.
class EngineContext
{
public:
    // The running core; null while the engine has none.
    virtual std::shared_ptr<linphone::Core> core() const = 0;
    // The listener every callback of the core arrives on, also those of objects the parts create.
    virtual std::shared_ptr<LinphoneListener> listener() const = 0;
    virtual const EngineConfig& config() const = 0;
    // The configuration learns from the engine what it has (codecs, devices, cameras) for the settings dialog.
    virtual EngineConfig& config() = 0;
    // The calls of the six lines, those there are.
    virtual std::vector<std::shared_ptr<linphone::Call>> calls() const = 0;
    // Queues an event: it is emitted on the GUI thread after the core's turn, in order with every other event.
    virtual void post(std::function<void()> event) = 0;
    // One status-log line of the engine's own.
    virtual void notify(const QString& text) = 0;
    // The operator's own address.
    virtual QString localIdentity() const = 0;
    // The address the engine's sockets bind to; empty for every address.
    virtual QString bindAddress() const = 0;
    // What the operator typed as a full address; empty, with the reason in error, when it is none.
    virtual QString normalizedTarget(const QString& text, QString* error) const = 0;
    // An address as the engine reports it: display name and address, without control characters, capped.
    virtual QString addressText(const std::shared_ptr<const linphone::Address>& address) const = 0;

protected:
    ~EngineContext() = default;
};
