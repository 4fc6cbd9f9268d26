#pragma once

#include <mediastreamer2/msfilter.h>

// A call's recording in stereo: the operator on the left, the far end on the right, where liblinphone's recorder
// mixes both into one channel.
//
// mediastreamer feeds a call's recorder through a mixer whose first input is what the call sends (the operator) and
// whose second is what it receives (the far end). That mixer gets a description of its own whose processing lays
// the two side by side in one stereo stream instead of adding them (a missing input counts as silence, so the file
// grows at the call's pace), and the recorder is told it writes two channels, which its header then says. The mixer
// runs on the media ticker's thread; this is called from the thread that drives the core, once the call's media
// have started. False when the mixer's inputs are not mono: the recording then stays as liblinphone makes it.
bool setRecorderStereo(MSFilter* recorderMixer, MSFilter* recorder);
