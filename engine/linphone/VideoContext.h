#pragma once

// Whether the calling thread holds a GL context that mediastreamer's X11 display left current on it.
bool holdsVideoDrawingContext();
// Lets go of that context, if any. Called after each turn of the core on a thread of ours.
void releaseVideoDrawingContext();
