#pragma once

#include <QString>

#include <memory>

namespace linphone {
class Address;
class Call;
} // namespace linphone

// The addresses of a call as the engine reports them, and the incoming calls whose addresses it refuses.
namespace CallAddresses {

// Display name and address, without control characters, capped: no event carries a sender's megabytes.
QString reportedAddress(const std::shared_ptr<const linphone::Address>& address);
// The address alone, capped the same way.
QString reportedUri(const std::shared_ptr<const linphone::Address>& address);
// Declines an incoming call whose From or To is too long to be taken, with the reason in the answer (400 Bad Request
// and a Reason header naming the header); gives that reason, or an empty text when the call is fine.
QString refuseOverlong(const std::shared_ptr<linphone::Call>& call);

} // namespace CallAddresses
