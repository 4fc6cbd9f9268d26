#include "engine/linphone/SipSourceFilter.h"

#include <QHostAddress>

#include <belle-sip/belle-sip.h>

#include <dlfcn.h>

#include <map>

namespace {

using RequestCallback = void (*)(void*, const belle_sip_request_event_t*);

// What belle-sip hands each SIP stack's listener, by the listener's context (liblinphone's Sal).
struct Stack
{
    SipSourceFilter* filter = nullptr;
    RequestCallback original = nullptr;
    belle_sip_provider_t* provider = nullptr;
};

std::mutex registryMutex;
std::map<void*, Stack> stacks;
std::map<const void*, void*> contextOfListener;
// liblinphone's own request callback, the same for every stack.
RequestCallback liblinphoneCallback = nullptr;
thread_local SipSourceFilter* bindingFilter = nullptr;
bool hookCalled = false;

bool sameAddress(const QString& a, const QString& b)
{
    const QHostAddress x(a), y(b);
    return !x.isNull() && x.isEqual(y, QHostAddress::ConvertV4MappedToIPv4);
}

// The address the request came from: belle-sip writes it into the top Via as "received" when the Via names
// another host.
QString sourceOf(belle_sip_request_t* request)
{
    auto* via = belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_via_t);
    if (!via)
        return QString();
    const char* received = belle_sip_header_via_get_received(via);
    const char* host = received && *received ? received : belle_sip_header_via_get_host(via);
    return host ? QString::fromLatin1(host) : QString();
}

bool filtered(const char* method)
{
    return method && (strcmp(method, "INVITE") == 0 || strcmp(method, "MESSAGE") == 0 || strcmp(method, "REFER") == 0);
}

void guardedRequest(void* context, const belle_sip_request_event_t* event)
{
    RequestCallback original = liblinphoneCallback;
    belle_sip_request_t* request = belle_sip_request_event_get_request(event);
    {
        const std::lock_guard<std::mutex> lock(registryMutex);
        const auto found = stacks.find(context);
        const Stack* stack = found == stacks.end() ? nullptr : &found->second;
        if (stack)
            original = stack->original;
        auto* to =
            request ? belle_sip_message_get_header_by_type(BELLE_SIP_MESSAGE(request), belle_sip_header_to_t) : nullptr;
        const char* method = request ? belle_sip_request_get_method(request) : nullptr;
        // Only requests that start something: one within a dialog belongs to a call the phone already has.
        if (stack && stack->filter && stack->provider && to && !belle_sip_header_to_get_tag(to) && filtered(method) &&
            stack->filter->refuses(QString::fromLatin1(method), sourceOf(request))) {
            // Answered through a transaction of its own, so retransmissions get the same 403 and count once.
            belle_sip_server_transaction_t* transaction =
                belle_sip_provider_create_server_transaction(stack->provider, request);
            belle_sip_server_transaction_send_response(transaction,
                                                       belle_sip_response_create_from_request(request, 403));
            return;
        }
    }
    if (original)
        original(context, event);
}

} // namespace

SipSourceFilter::~SipSourceFilter()
{
    const std::lock_guard<std::mutex> lock(registryMutex);
    for (auto& stack : stacks) {
        if (stack.second.filter == this)
            stack.second.filter = nullptr;
    }
}

void SipSourceFilter::setActive(bool active)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_active = active;
}

bool SipSourceFilter::active() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_active;
}

void SipSourceFilter::setAllowed(const QStringList& addresses)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_allowed = addresses;
}

void SipSourceFilter::addAllowed(const QStringList& addresses)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_allowed += addresses;
}

std::vector<SipSourceFilter::Refusal> SipSourceFilter::takeRefusals()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Refusal> taken;
    taken.swap(m_refusals);
    return taken;
}

bool SipSourceFilter::refuses(const QString& method, const QString& source)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_active)
        return false;
    for (const QString& allowed : m_allowed) {
        if (sameAddress(allowed, source))
            return false;
    }
    // A flood is not kept in memory: the engine reports it by the number.
    if (m_refusals.size() < 1000)
        m_refusals.push_back({method, source.left(64)});
    else
        m_refusals.back().method = method;
    return true;
}

SipSourceFilter::Binding::Binding(SipSourceFilter* filter)
{
    bindingFilter = filter;
}

SipSourceFilter::Binding::~Binding()
{
    bindingFilter = nullptr;
}

bool SipSourceFilter::hooked()
{
    const std::lock_guard<std::mutex> lock(registryMutex);
    return hookCalled;
}

// liblinphone gives belle-sip the listener of each SIP stack through these two functions (through the PLT:
// CMakeLists.txt exports these definitions so that they take the library's place). The listener of a core created
// under a Binding gets a request callback of ours in front of liblinphone's.
extern "C" {

belle_sip_listener_t* belle_sip_listener_create_from_callbacks(const belle_sip_listener_callbacks_t* callbacks,
                                                               void* context)
{
    static const auto real = reinterpret_cast<belle_sip_listener_t* (*)(const belle_sip_listener_callbacks_t*, void*)>(
        dlsym(RTLD_NEXT, "belle_sip_listener_create_from_callbacks"));
    if (!real)
        return nullptr;
    SipSourceFilter* filter = bindingFilter;
    if (!filter || !callbacks || !callbacks->process_request_event) {
        const std::lock_guard<std::mutex> lock(registryMutex);
        stacks.erase(context);
        return real(callbacks, context);
    }
    belle_sip_listener_callbacks_t guarded = *callbacks;
    guarded.process_request_event = guardedRequest;
    belle_sip_listener_t* listener = real(&guarded, context);
    const std::lock_guard<std::mutex> lock(registryMutex);
    hookCalled = true;
    liblinphoneCallback = callbacks->process_request_event;
    stacks[context] = Stack{filter, callbacks->process_request_event, nullptr};
    contextOfListener[listener] = context;
    return listener;
}

void belle_sip_provider_add_sip_listener(belle_sip_provider_t* provider, belle_sip_listener_t* listener)
{
    static const auto real = reinterpret_cast<void (*)(belle_sip_provider_t*, belle_sip_listener_t*)>(
        dlsym(RTLD_NEXT, "belle_sip_provider_add_sip_listener"));
    {
        const std::lock_guard<std::mutex> lock(registryMutex);
        const auto context = contextOfListener.find(listener);
        if (context != contextOfListener.end()) {
            const auto stack = stacks.find(context->second);
            if (stack != stacks.end())
                stack->second.provider = provider;
            contextOfListener.erase(context);
        }
    }
    if (real)
        real(provider, listener);
}

} // extern "C"
