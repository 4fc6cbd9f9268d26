#pragma once

#include <QSize>
#include <QString>

#include <memory>

namespace linphone {
class Call;
class CallParams;
class Core;
} // namespace linphone
class EngineContext;

// Video: the cameras, the two panels the core draws into, and which calls carry video.
class EngineVideo final
{
public:
    // With testPatternCamera the engine's moving test pattern is one more camera (tests and benchmarks).
    EngineVideo(EngineContext& engine, bool testPatternCamera);

    // What a call carries of video, from its statistics; all empty without video.
    struct CallVideo
    {
        bool enabled = false;
        QString codec;
        QSize received;
        float receivedFps = 0;
        QSize sent;
        float sentFps = 0;
    };
    static CallVideo callVideo(const std::shared_ptr<linphone::Call>& call);

    // A new core lists the test pattern among its cameras.
    void prepareCore(const std::shared_ptr<linphone::Core>& core) const;
    // The cameras and the video policy from the configuration; the panels are given again.
    void applyVideo();
    // Remembers the panels' windows and whether they are X windows, with or without a core.
    void noteVideoWindows();
    // Points the core and its calls at the window's video panels when the configuration's handles changed.
    void followVideoWindows();
    // A call's streams may start within this turn of the core: they start on the panels' windows.
    void videoMayStart();
    // A call placed offers video with a camera; one answered takes the video its caller offers.
    void setVideoParams(const std::shared_ptr<linphone::CallParams>& params,
                        const std::shared_ptr<linphone::Call>& call) const;

private:
    // The configured camera when the engine has it; empty means no camera (video is only received).
    QString chosenCamera() const;

    EngineContext& m_engine;
    bool m_testPatternCamera;
    // The video panels' handles the core draws into; 0 is none.
    quintptr m_appliedRemoteWindow = 0;
    quintptr m_appliedLocalWindow = 0;
    // Set once a panel on an X server was given: from then on calls draw with an X11 filter, also those that start
    // while no panel can be seen.
    bool m_drawsOnX11 = false;
    // The panels' last handles: a call's video starts drawing into them even while they are hidden (a display
    // started without a window cannot be given one later), and is taken off them at the next tick.
    quintptr m_knownRemoteWindow = 0;
    quintptr m_knownLocalWindow = 0;
};
