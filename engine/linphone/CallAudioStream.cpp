/*
 * Unwraps the C++ call to its C object to reach the mediastreamer2 stream underneath.
 */
#include "engine/linphone/CallAudioStream.h"

#include <linphone++/linphone.hh>

#include <linphone/core.h>
#include <mediastreamer2/mediastream.h>

// Exported by liblinphone 5.1 but left out of its public headers.
extern "C" MediaStream* linphone_call_get_stream(LinphoneCall* call, LinphoneStreamType type);

_AudioStream* callAudioStream(const std::shared_ptr<linphone::Call>& call)
{
    if (!call)
        return nullptr;
    auto* c = static_cast<LinphoneCall*>(linphone::Object::sharedPtrToCPtr(call));
    // Valid because AudioStream begins with its MediaStream member, ms.
    auto* stream = reinterpret_cast<AudioStream*>(linphone_call_get_stream(c, LinphoneStreamTypeAudio));
    // A stream being prepared is non-null too, so the state decides.
    return stream && stream->ms.state == MSStreamStarted ? stream : nullptr;
}
