/*
 * Lets a recorder be switched between writing the call and writing silence. The first request to
 * mask gives the filter a copied description whose process step can silence the input before
 * running the library's own; after that, only a flag in the registry changes. The registry's mutex
 * guards that flag between the controlling thread and the one that processes the audio.
 */
#include "engine/linphone/RecorderMask.h"

#include <mediastreamer2/msqueue.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct Masked
{
    const MSFilterDesc* original = nullptr;
    bool masked = false;
};

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The recorders given our description, and what each one's was.
std::map<MSFilter*, Masked>& registry()
{
    static std::map<MSFilter*, Masked> filters;
    return filters;
}

// One masked description for each of the library's recorder descriptions, kept for the process's life: a filter
// may still point at it while it is destroyed.
std::map<const MSFilterDesc*, std::unique_ptr<MSFilterDesc>>& descriptions()
{
    static std::map<const MSFilterDesc*, std::unique_ptr<MSFilterDesc>> table;
    return table;
}

// Replacements collect in a second queue first; put straight back into the input, they would be
// fetched again and the loop would not end. msgdsize() counts a whole chain of fragments, so a
// chained block comes back as a single one of equal length.
void silence(MSQueue* input)
{
    if (!input)
        return;
    MSQueue silent;
    ms_queue_init(&silent);
    while (mblk_t* block = ms_queue_get(input)) {
        const size_t bytes = size_t(msgdsize(block));
        mblk_t* quiet = allocb(bytes, 0);
        std::memset(quiet->b_wptr, 0, bytes);
        quiet->b_wptr += bytes;
        freemsg(block);
        ms_queue_put(&silent, quiet);
    }
    while (mblk_t* block = ms_queue_get(&silent))
        ms_queue_put(input, block);
}

void maskedProcess(MSFilter* filter)
{
    Masked state;
    {
        const std::lock_guard<std::mutex> lock(registryMutex());
        const auto it = registry().find(filter);
        if (it == registry().end())
            return;
        // Copied so the lock is not held while the library's processing runs. A change of the mask
        // made after this point takes effect on the next tick.
        state = it->second;
    }
    if (state.masked)
        silence(filter->inputs[0]);
    if (state.original->process)
        state.original->process(filter);
}

void maskedUninit(MSFilter* filter)
{
    const MSFilterDesc* original = nullptr;
    {
        const std::lock_guard<std::mutex> lock(registryMutex());
        const auto it = registry().find(filter);
        if (it != registry().end()) {
            original = it->second.original;
            registry().erase(it);
        }
    }
    if (original && original->uninit)
        original->uninit(filter);
}

} // namespace

// Calls with true, false, true install the description once and then only flip the flag; unmasking
// does not restore the library's description, which goes on running through maskedProcess().
void setRecorderMasked(MSFilter* recorder, bool masked)
{
    if (!recorder || !recorder->desc)
        return;
    const std::lock_guard<std::mutex> lock(registryMutex());
    auto it = registry().find(recorder);
    if (it == registry().end()) {
        if (!masked)
            return; // never masked: it keeps the library's description
        const MSFilterDesc* original = recorder->desc;
        std::unique_ptr<MSFilterDesc>& own = descriptions()[original];
        if (!own) {
            own = std::make_unique<MSFilterDesc>(*original);
            own->process = maskedProcess;
            own->uninit = maskedUninit;
        }
        // Registered before the swap: maskedProcess() does nothing, not even the library's
        // processing, for a filter without an entry.
        it = registry().emplace(recorder, Masked{original, masked}).first;
        recorder->desc = own.get();
    }
    it->second.masked = masked;
}
