#pragma once

#include <QMetaType>

// What the engine measured of a call's audio over the last few seconds, in both directions: the worse of what we
// lost and what the far end reports it lost, the worse of the two jitters, the round trip, and liblinphone's own
// rating. A figure not measured yet is negative.
struct CallQuality
{
    // Share of the media packets lost, 0..100.
    double lossPercent = -1;
    double jitterMs = -1;
    double roundTripMs = -1;
    // 0 (unusable) .. 5 (good).
    double rating = -1;
    // How much the receiving jitter buffer holds now: part of the delay the operator hears. Not judged.
    double jitterBufferMs = -1;
};
Q_DECLARE_METATYPE(CallQuality)
