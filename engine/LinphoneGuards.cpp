#include "engine/LinphoneGuards.h"

#include <belle-sip/belle-sdp.h>
#include <belle-sip/belle-sip.h>
#include <linphone++/linphone.hh>

#include <dlfcn.h>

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

} // extern "C"

bool linphoneGuardsActive()
{
    // Through liblinphone's own address writer: the whole of a long display name comes back.
    auto address = linphone::Factory::get()->createAddress("sip:probe@127.0.0.1");
    if (!address)
        return false;
    const std::string name(2000, 'n');
    address->setDisplayName(name);
    const std::string text = address->asString();
    return text.find(name) != std::string::npos && text.find("sip:probe@127.0.0.1") != std::string::npos;
}
