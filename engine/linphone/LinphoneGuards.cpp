#include "engine/linphone/LinphoneGuards.h"

#include <belle-sip/belle-sdp.h>
#include <belle-sip/belle-sip.h>
#include <linphone++/linphone.hh>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// belle-sip's grammar takes time growing with the square of a URI's user part and of each host label (a decision
// at every character looks ahead to the end of it), about 0.5 us per label character squared and a twelfth of
// that for the user: one 60k host label kept the thread busy for half an hour. Limits in characters: the user
// part is loose (the engine refuses long callers itself, with a reason), hosts follow DNS.
constexpr size_t MaxUser = 1024;
constexpr size_t MaxHost = 255;
constexpr size_t MaxLabel = 63;
// Budget for the whole message, in label characters squared (under 0.1 s): many URIs each within the limits.
constexpr size_t MaxCost = 100000;
constexpr size_t UserCostDivisor = 12;

bool iequals(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

struct UriCost
{
    size_t cost = 0;
    bool refused = false;

    void user(std::string_view u)
    {
        if (u.size() > MaxUser)
            refused = true;
        cost += u.size() * u.size() / UserCostDivisor;
    }
    void host(std::string_view h)
    {
        if (h.size() > MaxHost)
            refused = true;
        while (!h.empty()) {
            const size_t dot = std::min(h.find('.'), h.size());
            if (dot > MaxLabel)
                refused = true;
            cost += dot * dot;
            h.remove_prefix(std::min(dot + 1, h.size()));
        }
    }
    // sip:, sips: and URIs with an authority (//); other schemes (tel:, urn:) take no host grammar.
    void uri(std::string_view text)
    {
        text = trim(text);
        const size_t colon = text.find(':');
        if (colon == std::string_view::npos)
            return;
        const std::string_view scheme = text.substr(0, colon);
        std::string_view rest = text.substr(colon + 1);
        if (iequals(scheme, "sip") || iequals(scheme, "sips")) {
            // A user part may hold ; and ? but not @, a host none of them.
            const size_t at = rest.find('@');
            if (at != std::string_view::npos) {
                user(rest.substr(0, at));
                rest.remove_prefix(at + 1);
            }
            host(rest.substr(0, std::min(rest.find_first_of(":;?>, \t"), rest.size())));
        } else if (rest.substr(0, 2) == "//") {
            rest.remove_prefix(2);
            rest = rest.substr(0, std::min(rest.find_first_of("/?#>"), rest.size()));
            const size_t at = rest.rfind('@');
            if (at != std::string_view::npos) {
                user(rest.substr(0, at));
                rest.remove_prefix(at + 1);
            }
            host(rest.substr(0, std::min(rest.find(':'), rest.size())));
        }
    }
    // Addresses with or without angle brackets, several separated by commas; display names in quotes are skipped.
    void addresses(std::string_view value)
    {
        size_t start = 0;
        bool quoted = false;
        bool bracketed = false;
        size_t open = std::string_view::npos;
        for (size_t i = 0; i <= value.size(); ++i) {
            const char c = i < value.size() ? value[i] : ',';
            if (quoted) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '<' && !bracketed) {
                bracketed = true;
                open = i + 1;
            } else if (c == '>' && bracketed) {
                bracketed = false;
                uri(value.substr(open, i - open));
                open = std::string_view::npos;
            } else if (c == ',' && !bracketed) {
                if (open == std::string_view::npos && value.substr(start, i - start).find('<') == std::string_view::npos) {
                    // A bare address: what follows ; belongs to the header.
                    std::string_view address = value.substr(start, i - start);
                    uri(address.substr(0, std::min(address.find(';'), address.size())));
                }
                start = i + 1;
            }
        }
        if (bracketed) // unclosed: still parsed up to the end
            uri(value.substr(open));
    }
    // Via: SIP/2.0/UDP host:port;params, possibly several.
    void vias(std::string_view value)
    {
        while (!value.empty()) {
            const size_t comma = std::min(value.find(','), value.size());
            std::string_view via = value.substr(0, comma);
            value.remove_prefix(std::min(comma + 1, value.size()));
            const size_t slash = via.rfind('/', std::min(via.find(';'), via.size()));
            if (slash == std::string_view::npos)
                continue;
            std::string_view sentBy = via.substr(slash + 1);
            sentBy = trim(sentBy.substr(std::min(sentBy.find_first_of(" \t"), sentBy.size())));
            if (!sentBy.empty() && sentBy.front() != '[')
                host(sentBy.substr(0, std::min(sentBy.find_first_of(":; \t"), sentBy.size())));
        }
    }
};

// Whether the start line or the addresses of a message head would keep belle-sip's parser busy for long. Only
// the headers belle-sip parses as addresses or Via count; others are kept as text, quickly.
bool tooCostlyToParse(std::string_view head)
{
    head = head.substr(0, std::min(head.find("\r\n\r\n"), head.size()));
    UriCost cost;
    bool first = true;
    std::string_view name, value;
    auto flush = [&] {
        static constexpr std::string_view Addresses[] = {
            "From", "f", "To", "t", "Contact", "m", "Route", "Record-Route", "Service-Route", "Refer-To", "r",
            "Referred-By", "b", "Diversion", "P-Preferred-Identity", "P-Asserted-Identity"};
        if (iequals(name, "Via") || iequals(name, "v"))
            cost.vias(value);
        else if (std::any_of(std::begin(Addresses), std::end(Addresses), [&](std::string_view n) { return iequals(name, n); }))
            cost.addresses(value);
        name = value = {};
    };
    while (!head.empty() && !cost.refused && cost.cost <= MaxCost) {
        const size_t end = std::min(head.find('\n'), head.size());
        const std::string_view line = head.substr(0, end);
        const std::string_view rest = head.substr(std::min(end + 1, head.size()));
        if (first) {
            first = false;
            // Request line: METHOD SP Request-URI SP SIP-Version; a status line has no URI.
            const std::string_view l = trim(line);
            const size_t a = l.find(' '), b = l.rfind(' ');
            if (l.substr(0, 4) != "SIP/" && a != std::string_view::npos && b > a)
                cost.uri(l.substr(a + 1, b - a - 1));
        } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !name.empty()) {
            // A folded line continues the header: the value runs on into it.
            value = std::string_view(value.data(), size_t(line.data() + line.size() - value.data()));
        } else {
            flush();
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                name = trim(line.substr(0, colon));
                value = trim(line.substr(colon + 1));
            }
        }
        head = rest;
    }
    flush();
    return cost.refused || cost.cost > MaxCost;
}

} // namespace

// Replacements for library functions through which one unauthenticated datagram crashed the process inside
// iterate(). liblinphone calls all of them through its PLT, so these definitions in the program take their
// place (CMakeLists.txt exports them); their behaviour is the library's, without the fault.
extern "C" {

// liblinphone 5.1 turns every SIP address into text through these two, which marshal into a 1 KiB stack buffer
// and silently cut what does not fit. For an incoming INVITE the cut From (a display name of about 1,000
// characters is enough) no longer parses, the call is built with no remote address, and the local SDP's address
// lookup dereferences it. These write the whole address with belle-sip's growing buffer and allocate as the
// originals do (the callers free the text).
char* sal_address_as_string(const void* address)
{
    if (!address)
        return bctbx_strdup("");
    return belle_sip_object_to_string(address);
}

char* sal_address_as_string_uri_only(const void* address)
{
    if (!address)
        return nullptr;
    auto* header = static_cast<const belle_sip_header_address_t*>(address);
    if (belle_sip_uri_t* uri = belle_sip_header_address_get_uri(header))
        return belle_sip_object_to_string(uri);
    if (belle_generic_uri_t* uri = belle_sip_header_address_get_absolute_uri(header))
        return belle_sip_object_to_string(uri);
    return nullptr;
}

// An offer without its o= line parses into a session description without origin, which liblinphone reads
// without a check. Without an origin these answer as for an empty one.
const char* belle_sdp_origin_get_address(const belle_sdp_origin_t* origin)
{
    static const auto real = reinterpret_cast<const char* (*)(const belle_sdp_origin_t*)>(
        dlsym(RTLD_NEXT, "belle_sdp_origin_get_address"));
    return origin && real ? real(origin) : "";
}

unsigned int belle_sdp_origin_get_session_id(const belle_sdp_origin_t* origin)
{
    static const auto real = reinterpret_cast<unsigned int (*)(const belle_sdp_origin_t*)>(
        dlsym(RTLD_NEXT, "belle_sdp_origin_get_session_id"));
    return origin && real ? real(origin) : 0;
}

unsigned int belle_sdp_origin_get_session_version(const belle_sdp_origin_t* origin)
{
    static const auto real = reinterpret_cast<unsigned int (*)(const belle_sdp_origin_t*)>(
        dlsym(RTLD_NEXT, "belle_sdp_origin_get_session_version"));
    return origin && real ? real(origin) : 0;
}

// belle-sip's channels (UDP, TCP, TLS) and belle_sip_message_parse hand every received message head to this
// function. A head whose URIs would take the parser seconds to hours is dropped here, as belle-sip drops one it
// cannot parse: no answer, since answering needs the parser's Via, From, To, Call-ID and CSeq, and the source
// address (which this function does not see) rather than a Via the sender chose.
belle_sip_message_t* belle_sip_message_parse_raw(const char* buff, size_t buff_length, size_t* message_length)
{
    static const auto real = reinterpret_cast<belle_sip_message_t* (*)(const char*, size_t, size_t*)>(
        dlsym(RTLD_NEXT, "belle_sip_message_parse_raw"));
    if (!real || (buff && tooCostlyToParse(std::string_view(buff, buff_length)))) {
        if (real)
            belle_sip_warning("Dropping a SIP message of %zu bytes: a URI's user or host is too long to parse",
                              buff_length);
        if (message_length)
            *message_length = 0;
        return nullptr;
    }
    return real(buff, buff_length, message_length);
}

} // extern "C"

bool linphoneGuardsActive()
{
    // Through belle-sip's own message parser: a host label one character over the limit (which the library alone
    // parses in a moment) is refused.
    const std::string longHost = "OPTIONS sip:probe@" + std::string(MaxLabel + 1, 'h') +
                                 " SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKprobe\r\n"
                                 "From: <sip:probe@127.0.0.1>;tag=p\r\nTo: <sip:probe@127.0.0.1>\r\n"
                                 "Call-ID: probe\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    if (belle_sip_message_t* parsed = belle_sip_message_parse(longHost.c_str())) {
        belle_sip_object_unref(parsed);
        return false;
    }

    // Through liblinphone's own address writer: the whole of a long display name comes back.
    auto address = linphone::Factory::get()->createAddress("sip:probe@127.0.0.1");
    if (!address)
        return false;
    const std::string name(2000, 'n');
    address->setDisplayName(name);
    const std::string text = address->asString();
    return text.find(name) != std::string::npos && text.find("sip:probe@127.0.0.1") != std::string::npos;
}
