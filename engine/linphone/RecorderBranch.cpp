#include "engine/linphone/RecorderBranch.h"

#include <mediastreamer2/allfilters.h>
#include <mediastreamer2/msfilter.h>

#include <mutex>

// The library's own description of its Opus encoder, which every factory registers: a factory made here to look
// it up would also load the media plugin folder, and with it a second Qt.
extern "C" MSFilterDesc ms_opus_enc_desc;

void setRecorderBranchWithoutOpus(bool on)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    MSFilterDesc& desc = ms_opus_enc_desc;
    if (desc.id != MS_OPUS_ENC_ID && desc.id != MS_FILTER_PLUGIN_ID)
        return;
    desc.id = on ? MS_FILTER_PLUGIN_ID : MS_OPUS_ENC_ID;
}
