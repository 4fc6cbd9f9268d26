#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>

class EngineContext;
class SipSourceFilter;

// Requests only from the registrar: while the phone is registered (and the setting asks for it), INVITE, MESSAGE
// and REFER from any address but the registrar's and the outbound proxy's are refused, and the status log is told
// what was refused, at once and then at most every few seconds.
class EngineRequestFilter final : public QObject
{
    Q_OBJECT

public:
    explicit EngineRequestFilter(EngineContext& engine, QObject* parent = nullptr);
    ~EngineRequestFilter() override;

    // The hook a new core's transports are bound to.
    SipSourceFilter* sipFilter() const { return m_sourceFilter.get(); }
    // The allowed addresses from the configuration; a new account takes calls from anyone until it is registered.
    void applySourceFilter();
    void sourceFilterRegistered(bool registered);
    // After each turn of the core.
    void reportRefusals();

private:
    EngineContext& m_engine;
    std::unique_ptr<SipSourceFilter> m_sourceFilter;
    QString m_sourceFilterKey;
    int m_refusedTotal = 0;
    int m_refusedUnreported = 0;
    QString m_lastRefusal;
    QElapsedTimer m_lastRefusalReport;
};
