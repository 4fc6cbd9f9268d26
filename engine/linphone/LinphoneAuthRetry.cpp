#include "engine/linphone/LinphoneAuthRetry.h"

#include <belle-sip/belle-sip.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A REGISTER that an outbound proxy and the registrar both challenge (407 from the proxy, then 401 from the
// registrar once the proxy's credentials pass) never completes in belle-sip 5.1, for two reasons:
//  - its refresher gives up after two challenges in a row, whoever sent them (refresher.c, auth_failures > 1);
//  - a 401/407 drops the stored challenge whose nonce the refused request carried, preferring the
//    Proxy-Authorization's (provider.c, belle_sip_provider_dispatch_response): the registrar's 401 drops the
//    proxy's challenge, which had been accepted, so the next request again answers one party only.
// The replacements below keep an accepted party's challenge for the next request of the same Call-ID, and let a
// refresher try once more when the new challenge comes from a realm the refused request did not answer, or says
// that the nonce answered was stale. Any other challenge for a realm the refused request answered (a wrong
// password) goes on to liblinphone as before, and so does the refusal of the one more try.

namespace {

struct Credentials
{
    bool proxy = false;
    std::string realm, nonce, opaque, qop, algorithm, scheme;
};

std::string text(const char* s)
{
    return s ? std::string(s) : std::string();
}

std::string callIdOf(belle_sip_message_t* message)
{
    auto* header = belle_sip_message_get_header_by_type(message, belle_sip_header_call_id_t);
    return header ? text(belle_sip_header_call_id_get_call_id(header)) : std::string();
}

std::vector<Credentials> credentialsIn(belle_sip_message_t* request)
{
    std::vector<Credentials> result;
    for (const char* name : {BELLE_SIP_AUTHORIZATION, BELLE_SIP_PROXY_AUTHORIZATION}) {
        for (const belle_sip_list_t* l = belle_sip_message_get_headers(request, name); l; l = l->next) {
            const auto* h = static_cast<const belle_sip_header_authorization_t*>(l->data);
            Credentials c;
            c.proxy = name == std::string(BELLE_SIP_PROXY_AUTHORIZATION);
            c.realm = text(belle_sip_header_authorization_get_realm(h));
            c.nonce = text(belle_sip_header_authorization_get_nonce(h));
            c.opaque = text(belle_sip_header_authorization_get_opaque(h));
            c.qop = text(belle_sip_header_authorization_get_qop(h));
            c.algorithm = text(belle_sip_header_authorization_get_algorithm(h));
            c.scheme = text(belle_sip_header_authorization_get_scheme(h));
            if (!c.realm.empty() && !c.nonce.empty())
                result.push_back(std::move(c));
        }
    }
    return result;
}

std::vector<std::string> challengedRealms(belle_sip_message_t* response)
{
    std::vector<std::string> result;
    for (const char* name : {BELLE_SIP_WWW_AUTHENTICATE, BELLE_SIP_PROXY_AUTHENTICATE}) {
        for (const belle_sip_list_t* l = belle_sip_message_get_headers(response, name); l; l = l->next)
            result.push_back(text(belle_sip_header_www_authenticate_get_realm(
                static_cast<const belle_sip_header_www_authenticate_t*>(l->data))));
    }
    return result;
}

// The credentials last put on a request, by Call-ID; a REGISTER's refreshes and retries keep theirs.
class SentCredentials
{
public:
    std::vector<Credentials> last(const std::string& callId)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& entry : m_entries) {
            if (entry.first == callId)
                return entry.second;
        }
        return {};
    }
    void remember(const std::string& callId, std::vector<Credentials> sent)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const auto& entry) { return entry.first == callId; }),
                        m_entries.end());
        if (sent.empty())
            return;
        m_entries.emplace_back(callId, std::move(sent));
        while (m_entries.size() > MaxCallIds)
            m_entries.pop_front();
    }

private:
    static constexpr size_t MaxCallIds = 64;
    std::mutex m_mutex;
    std::deque<std::pair<std::string, std::vector<Credentials>>> m_entries;
};

SentCredentials& sentCredentials()
{
    static SentCredentials sent;
    return sent;
}

// The challenge those credentials answered, as the server gave it.
belle_sip_header_t* challengeFor(const Credentials& c)
{
    belle_sip_header_www_authenticate_t* h =
        c.proxy ? BELLE_SIP_HEADER_WWW_AUTHENTICATE(belle_sip_header_proxy_authenticate_new())
                : belle_sip_header_www_authenticate_new();
    belle_sip_header_www_authenticate_set_scheme(h, c.scheme.empty() ? "Digest" : c.scheme.c_str());
    belle_sip_header_www_authenticate_set_realm(h, c.realm.c_str());
    belle_sip_header_www_authenticate_set_nonce(h, c.nonce.c_str());
    if (!c.opaque.empty())
        belle_sip_header_www_authenticate_set_opaque(h, c.opaque.c_str());
    if (!c.algorithm.empty())
        belle_sip_header_www_authenticate_set_algorithm(h, c.algorithm.c_str());
    if (!c.qop.empty())
        belle_sip_header_www_authenticate_add_qop(h, c.qop.c_str());
    return BELLE_SIP_HEADER(h);
}

// Whether a refresher's refused request answered some challenges and each challenge of the refusal is either
// from a party that was not answered (the answered ones let the request through) or says the nonce answered is
// stale (the answer was right but late, as when both parties' nonces expire together).
bool worthOneMoreTry(belle_sip_refresher_t* refresher)
{
    auto* transaction = BELLE_SIP_TRANSACTION(
        const_cast<belle_sip_client_transaction_t*>(belle_sip_refresher_get_transaction(refresher)));
    belle_sip_request_t* request = transaction ? belle_sip_transaction_get_request(transaction) : nullptr;
    belle_sip_response_t* response = transaction ? belle_sip_transaction_get_response(transaction) : nullptr;
    if (!request || !response)
        return false;
    const std::vector<Credentials> sent = credentialsIn(BELLE_SIP_MESSAGE(request));
    if (sent.empty())
        return false;
    bool challenged = false;
    for (const char* name : {BELLE_SIP_WWW_AUTHENTICATE, BELLE_SIP_PROXY_AUTHENTICATE}) {
        for (const belle_sip_list_t* l = belle_sip_message_get_headers(BELLE_SIP_MESSAGE(response), name); l;
             l = l->next) {
            const auto* h = static_cast<const belle_sip_header_www_authenticate_t*>(l->data);
            const std::string realm = text(belle_sip_header_www_authenticate_get_realm(h));
            const bool answered =
                std::any_of(sent.begin(), sent.end(), [&](const Credentials& c) { return c.realm == realm; });
            if (answered && !belle_sip_header_www_authenticate_is_stale(h))
                return false;
            challenged = true;
        }
    }
    return challenged;
}

struct RefresherListener
{
    belle_sip_refresher_listener_t listener = nullptr;
    void* user = nullptr;
    bool retried = false;
};

void onRefresherResult(belle_sip_refresher_t* refresher, void* user, unsigned int status, const char* reason,
                       int willRetry)
{
    auto* hook = static_cast<RefresherListener*>(user);
    if ((status == 401 || status == 407) && !hook->retried && worthOneMoreTry(refresher)) {
        // Once per result passed on: the retry answers every party seen so far, so its refusal is final.
        hook->retried = true;
        belle_sip_message("Refresher [%p]: %u from a party not answered yet or for a stale nonce, trying once more",
                          refresher, status);
        if (belle_sip_refresher_refresh(refresher, -1) == 0)
            return;
    }
    hook->retried = false;
    hook->listener(refresher, hook->user, status, reason, willRetry);
}

} // namespace

// liblinphone and belle-sip reach both through their PLT, so these definitions in the program take their place
// (CMakeLists.txt exports them); each calls the library's own.
extern "C" {

// The library's function, with the challenges that the refused request answered and the refusal does not name
// added to the refusal it reads: their parties let the request through (or never saw it), so the next request
// answers them again, from the same challenge, besides the party that refused it.
int belle_sip_provider_add_authorization(belle_sip_provider_t* p, belle_sip_request_t* request,
                                         belle_sip_response_t* resp, belle_sip_uri_t* from_uri,
                                         belle_sip_list_t** auth_infos, const char* realm)
{
    using Function = int (*)(belle_sip_provider_t*, belle_sip_request_t*, belle_sip_response_t*, belle_sip_uri_t*,
                             belle_sip_list_t**, const char*);
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "belle_sip_provider_add_authorization"));
    if (!real)
        return 0;
    const char* method = request ? belle_sip_request_get_method(request) : nullptr;
    if (!p || !method || std::strcmp(method, "ACK") == 0 || std::strcmp(method, "CANCEL") == 0)
        return real(p, request, resp, from_uri, auth_infos, realm);

    const std::string callId = callIdOf(BELLE_SIP_MESSAGE(request));
    belle_sip_response_t* merged = nullptr;
    if (resp && !callId.empty()) {
        const std::vector<std::string> challenged = challengedRealms(BELLE_SIP_MESSAGE(resp));
        for (const Credentials& c : challenged.empty() ? std::vector<Credentials>() : sentCredentials().last(callId)) {
            if (std::find(challenged.begin(), challenged.end(), c.realm) != challenged.end())
                continue;
            if (!merged)
                merged = BELLE_SIP_RESPONSE(belle_sip_object_ref(belle_sip_object_clone(BELLE_SIP_OBJECT(resp))));
            belle_sip_message_add_header(BELLE_SIP_MESSAGE(merged), challengeFor(c));
        }
    }
    const int result = real(p, request, merged ? merged : resp, from_uri, auth_infos, realm);
    if (merged)
        belle_sip_object_unref(merged);
    if (!callId.empty())
        sentCredentials().remember(callId, credentialsIn(BELLE_SIP_MESSAGE(request)));
    return result;
}

// The library's function, with the application's listener behind one that may first try once more.
void belle_sip_refresher_set_listener(belle_sip_refresher_t* refresher, belle_sip_refresher_listener_t listener,
                                      void* user_pointer)
{
    using Function = void (*)(belle_sip_refresher_t*, belle_sip_refresher_listener_t, void*);
    static const auto real = reinterpret_cast<Function>(dlsym(RTLD_NEXT, "belle_sip_refresher_set_listener"));
    if (!real)
        return;
    if (!refresher || !listener) {
        real(refresher, listener, user_pointer);
        return;
    }
    auto* hook = new RefresherListener;
    hook->listener = listener;
    hook->user = user_pointer;
    // Freed with the refresher.
    belle_sip_object_data_set(BELLE_SIP_OBJECT(refresher), "vontel-auth-retry", hook,
                              [](void* data) { delete static_cast<RefresherListener*>(data); });
    real(refresher, onRefresherResult, hook);
}

} // extern "C"

bool linphoneAuthRetryActive()
{
    // The dynamic linker hands out the program's definitions, as it does to the libraries' calls.
    return dlsym(RTLD_DEFAULT, "belle_sip_provider_add_authorization") ==
               reinterpret_cast<void*>(&belle_sip_provider_add_authorization) &&
           dlsym(RTLD_DEFAULT, "belle_sip_refresher_set_listener") ==
               reinterpret_cast<void*>(&belle_sip_refresher_set_listener);
}
