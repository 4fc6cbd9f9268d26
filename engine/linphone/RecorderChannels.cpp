/*
 * Turns a call's mono recording mixer into one that writes its first two inputs as the left and
 * right channels. setRecorderStereo() swaps the mixer's description for a copy whose process and
 * uninit functions are replaced, and keeps what those need in a registry keyed by filter. On each
 * tick stereoProcess() takes one block from each side and interleaves them; stereoUninit() ends
 * the arrangement. The registry is shared between threads, so it is touched only under its mutex.
 */
#include "engine/linphone/RecorderChannels.h"

#include <mediastreamer2/msqueue.h>
#include <mediastreamer2/msticker.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Inputs that fall behind are dropped down to a few ticks beyond this, so the channels stay in step with the call.
constexpr int MaxLagMs = 200;

// What one converted mixer needs. Copies of this share the two buffers, which belong to the
// registry entry and are destroyed in stereoUninit().
struct Split
{
    const MSFilterDesc* original = nullptr;
    int rate = 8000;
    MSBufferizer* operatorSide = nullptr;
    MSBufferizer* farSide = nullptr;
};

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<MSFilter*, Split>& registry()
{
    static std::map<MSFilter*, Split> filters;
    return filters;
}

// Kept for the process's life: a mixer may still point at it while it is destroyed.
std::map<const MSFilterDesc*, std::unique_ptr<MSFilterDesc>>& descriptions()
{
    static std::map<const MSFilterDesc*, std::unique_ptr<MSFilterDesc>> table;
    return table;
}

// One tick of an input: its samples, or silence while it has too few.
void take(MSBufferizer* side, MSQueue* input, std::vector<int16_t>& samples)
{
    std::fill(samples.begin(), samples.end(), int16_t(0));
    if (!input)
        return;
    ms_bufferizer_put_from_queue(side, input);
    const size_t bytes = samples.size() * sizeof(int16_t);
    // At 8000 Hz and a 10 ms tick a block is 160 bytes, so the limit is 160 * 21 = 3360 bytes, or
    // 210 ms. Beyond it all but the newest two blocks are skipped; one is read now and one stays
    // as a cushion.
    const size_t lagLimit = bytes * (MaxLagMs / 10 + 1);
    if (ms_bufferizer_get_avail(side) > lagLimit)
        ms_bufferizer_skip_bytes(side, int(ms_bufferizer_get_avail(side) - bytes * 2));
    // Less than a full block stays buffered for a later tick, and this tick is silent.
    if (ms_bufferizer_get_avail(side) >= bytes)
        ms_bufferizer_read(side, reinterpret_cast<uint8_t*>(samples.data()), bytes);
}

void stereoProcess(MSFilter* filter)
{
    Split split;
    {
        const std::lock_guard<std::mutex> lock(registryMutex());
        const auto it = registry().find(filter);
        if (it == registry().end())
            return;
        split = it->second;
    }
    // Samples per channel in one tick: 8000 Hz * 10 ms / 1000 = 80.
    const size_t frames = size_t(split.rate) * size_t(filter->ticker->interval) / 1000;
    std::vector<int16_t> left(frames), right(frames);
    take(split.operatorSide, filter->inputs[0], left);
    take(split.farSide, filter->inputs[1], right);
    // Other connected inputs are not recorded, but must be emptied or their queues would keep
    // growing.
    for (int i = 2; i < filter->desc->ninputs; ++i) {
        if (filter->inputs[i])
            ms_queue_flush(filter->inputs[i]);
    }
    if (!filter->outputs[0])
        return;
    mblk_t* block = allocb(frames * 2 * sizeof(int16_t), 0);
    auto* out = reinterpret_cast<int16_t*>(block->b_wptr);
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    block->b_wptr += frames * 2 * sizeof(int16_t);
    ms_queue_put(filter->outputs[0], block);
}

void stereoUninit(MSFilter* filter)
{
    Split split;
    {
        const std::lock_guard<std::mutex> lock(registryMutex());
        const auto it = registry().find(filter);
        if (it == registry().end())
            return;
        split = it->second;
        // The entry goes before the filter does, so a later filter allocated at the same address
        // is not taken for this one.
        registry().erase(it);
    }
    ms_bufferizer_destroy(split.operatorSide);
    ms_bufferizer_destroy(split.farSide);
    // The library's own uninit must still run, to release what the original description set up in
    // the filter.
    if (split.original->uninit)
        split.original->uninit(filter);
}

} // namespace

bool setRecorderStereo(MSFilter* recorderMixer, MSFilter* recorder)
{
    if (!recorderMixer || !recorder || !recorderMixer->desc)
        return false;
    {
        const std::lock_guard<std::mutex> lock(registryMutex());
        if (registry().count(recorderMixer))
            return true;
    }
    int channels = 1;
    int rate = 0;
    ms_filter_call_method(recorderMixer, MS_FILTER_GET_NCHANNELS, &channels);
    ms_filter_call_method(recorderMixer, MS_FILTER_GET_SAMPLE_RATE, &rate);
    if (channels != 1 || rate <= 0)
        return false;
    int two = 2;
    // The recorder is asked before the mixer is touched: if it refuses two channels, the mixer
    // still delivers the mono it expects.
    if (ms_filter_call_method(recorder, MS_FILTER_SET_NCHANNELS, &two) != 0)
        return false;
    const std::lock_guard<std::mutex> lock(registryMutex());
    const MSFilterDesc* original = recorderMixer->desc;
    std::unique_ptr<MSFilterDesc>& own = descriptions()[original];
    if (!own) {
        own = std::make_unique<MSFilterDesc>(*original);
        own->process = stereoProcess;
        own->uninit = stereoUninit;
    }
    // The entry has to exist before the description is swapped, since stereoProcess() produces
    // nothing for a filter it does not find.
    registry().emplace(recorderMixer, Split{original, rate, ms_bufferizer_new(), ms_bufferizer_new()});
    recorderMixer->desc = own.get();
    return true;
}
