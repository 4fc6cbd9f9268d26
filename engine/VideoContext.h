#pragma once

// Lets go of the GL context mediastreamer's X11 display left current on the calling thread, if any. Called after
// each turn of the core on a thread of ours.
void releaseVideoDrawingContext();
