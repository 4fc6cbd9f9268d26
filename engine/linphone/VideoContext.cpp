// Kept apart: the X11 headers define None, Bool and Status, which clash with liblinphone's and Qt's names.
#include "engine/linphone/VideoContext.h"

#include <GL/glx.h>

bool holdsVideoDrawingContext()
{
    return glXGetCurrentContext() != nullptr;
}

void releaseVideoDrawingContext()
{
    // The GL display filter makes its context current on the thread that starts a call's video (ours, inside the
    // core's iteration or an answer) and never lets go; it draws from the media thread after. Left current here,
    // the context outlives its display, which closes its X connection with the call, and the next call's video
    // start on this thread unbinds it through that closed connection and crashes.
    if (holdsVideoDrawingContext())
        glXMakeCurrent(glXGetCurrentDisplay(), None, nullptr);
}
