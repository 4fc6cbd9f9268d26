#pragma once

#include <mediastreamer2/msfilter.h>

// Silences what a call's recorder writes while the operator masks the recording, so card data spoken meanwhile never
// reaches a file, while the file keeps growing at the call's pace (its times still match the call's).
//
// The recorder gets a description of its own that runs the library's own processing behind a step that replaces,
// while masked, each block waiting at its input by a silent block of the same length. The blocks are replaced, never
// zeroed in place: the mixer in front of the recorder may hand on the very blocks the speaker plays. The recorder
// filter runs on the media ticker's thread; the mask is set from the thread that drives the core.
void setRecorderMasked(MSFilter* recorder, bool masked);
