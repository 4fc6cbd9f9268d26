#include "engine/linphone/TCKestPhone.h"
#include "engine/linphone/VideoContext.h"

#include <QUdpSocket>

#include <linphone++/linphone.hh>

bool TCKestPhone::onTick(bool fromTimer)
{
    // The serving thread has the core while the GUI thread waits on the database; a nested event loop meanwhile
    // must not iterate it as well.
    if (m_server.joinable())
        return false;
    if (m_core) {
        // Work that a received message starts (a 200 OK waiting behind a 180) is left by liblinphone for its next
        // iteration: a second one in the same turn does it at once.
        m_core->iterate();
        m_core->iterate();
        releaseVideoDrawingContext();
        if (fromTimer)
            reportLevels();
        m_requestFilter.reportRefusals();
        m_video.followVideoWindows();
    }
    // Events are emitted from a queued call, not from here: a handler may run a modal dialog during which the
    // core must keep iterating.
    if (!m_events.empty() && !m_flushScheduled) {
        m_flushScheduled = true;
        QMetaObject::invokeMethod(this, &TCKestPhone::flushEvents, Qt::QueuedConnection);
    }
    return true;
}

bool TCKestPhone::needsFastPace() const
{
    if (!m_loopWatchesSip)
        return true;
    if (!m_events.empty() || !m_closingRecordings.empty() || m_player || m_account.probing() || m_levelsReported)
        return true;
    if (m_core && m_core->getCallsNb() > 0)
        return true;
    for (const Line& l : m_lines) {
        if (l.call)
            return true;
    }
    return false;
}
