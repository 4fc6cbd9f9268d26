#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

// Refuses (403) new INVITE, MESSAGE and REFER requests that do not come from one of the allowed addresses (the
// registrar and the outbound proxy), inside belle-sip, before liblinphone sees them: SIP scanners on the network
// then ring nothing and open no dialog. Responses and requests within a dialog are not touched.
//
// Threads: the engine sets it up on the GUI thread; belle-sip consults it on whichever thread iterates the core
// (the GUI thread, or the one serving while a database statement waits), hence the lock.
class SipSourceFilter
{
public:
    struct Refusal
    {
        QString method;
        QString source;
    };

    SipSourceFilter() = default;
    ~SipSourceFilter();
    SipSourceFilter(const SipSourceFilter&) = delete;
    SipSourceFilter& operator=(const SipSourceFilter&) = delete;

    // Off: every request passes, as without a registrar.
    void setActive(bool active);
    bool active() const;
    void setAllowed(const QStringList& addresses);
    void addAllowed(const QStringList& addresses);
    // The refusals since the last call, oldest first.
    std::vector<Refusal> takeRefusals();

    // Whether a request of `method` whose sender is `source` (an IP address) is to be refused; a refusal is kept
    // for takeRefusals.
    bool refuses(const QString& method, const QString& source);

    // The SIP stack of a core created while a Binding is alive answers to that filter.
    class Binding
    {
    public:
        explicit Binding(SipSourceFilter* filter);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;
    };

    // Whether the hook into belle-sip is in place (the program exports its replacement functions).
    static bool hooked();

private:
    mutable std::mutex m_mutex;
    bool m_active = false;
    QStringList m_allowed;
    std::vector<Refusal> m_refusals;
};
