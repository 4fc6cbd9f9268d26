#pragma once

#include <memory>

namespace linphone {
class Call;
}
struct _AudioStream;

// The call's current audio stream once its media have started, else null. liblinphone replaces it whenever it
// rebuilds the call's media (a hold, a resume, a join), so it is asked for again each time, never kept.
_AudioStream* callAudioStream(const std::shared_ptr<linphone::Call>& call);
