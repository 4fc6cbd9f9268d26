#pragma once

// Besides a recorded call's WAV recorder, mediastreamer builds a Matroska recorder branch for every recorded call
// and feeds it through an Opus encoder whatever the recording's file type: a third of the CPU of six recorded
// G.711 calls. Without an Opus encoder registered under its filter id it builds that branch on G.711 instead,
// as it does on a build without Opus.
//
// On: the Opus encoder is hidden from lookups by id, so the branch encodes G.711. Calls that negotiate Opus find
// their encoder by codec name and still work, but mediastreamer also tells Opus calls by that id (to fit the
// echo canceller's rate), so this is only for a phone whose codecs leave Opus out. The filter table is the
// process's, shared by every engine in it.
void setRecorderBranchWithoutOpus(bool on);
