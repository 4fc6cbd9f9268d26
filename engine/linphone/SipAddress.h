#pragma once

#include <QString>

// Turning what the operator typed into a SIP URI, and the engine's own texts for SIP outcomes.
namespace SipAddress {

// "100" becomes sip:100@<domain> when a domain is given; "host[:port]" and "user@host" get the sip: scheme;
// sip:/sips: URIs pass through. Gives an empty text and sets *error when the input cannot be a SIP URI.
QString normalize(const QString& input, const QString& domain, QString* error);

// Replaces every character outside Latin-1 with '?' (text messages sent without Unicode).
QString toLatin1Only(const QString& text);

// A fixed phrase for a SIP status code; the peer's own phrase is never used, since these texts reach the
// status log through the call-completion hook.
QString reasonPhrase(int statusCode);

} // namespace SipAddress
