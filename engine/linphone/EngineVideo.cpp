// Runs on the engine's thread like the rest of the engine.
#include "engine/linphone/EngineVideo.h"

#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"

#include <linphone++/linphone.hh>

#include <linphone/core.h>
#include <mediastreamer2/mediastream.h>
#include <mediastreamer2/mswebcam.h>

namespace {

// mediastreamer's camera ids begin with the kind of source: "V4L2: /dev/video0", "StaticImage: Static picture",
// "Mire: Mire (synthetic moving picture)".
bool isCamera(const QString& id, bool testPattern)
{
    return !id.startsWith(QLatin1String("Mire:")) || testPattern;
}

void* windowId(quintptr handle)
{
    // No panel to draw into: the core must not open a window of its own either.
    return handle == 0 ? LINPHONE_VIDEO_DISPLAY_NONE : reinterpret_cast<void*>(handle);
}

QSize size(const std::shared_ptr<const linphone::VideoDefinition>& definition)
{
    return definition ? QSize(int(definition->getWidth()), int(definition->getHeight())) : QSize();
}

// mediastreamer has the test pattern as a kind of camera but never detects one; this kind detects one, so that it
// is listed and outlives a reload of the cameras.
MSWebCamDesc testPatternKind()
{
    MSWebCamDesc kind = *ms_mire_webcam_desc_get();
    kind.detect = [](MSWebCamManager* manager) {
        static MSWebCamDesc self = testPatternKind();
        ms_web_cam_manager_add_cam(manager, ms_web_cam_new(&self));
    };
    return kind;
}

} // namespace

EngineVideo::EngineVideo(EngineContext& engine, bool testPatternCamera)
    : m_engine(engine), m_testPatternCamera(testPatternCamera)
{
}

void EngineVideo::prepareCore(const std::shared_ptr<linphone::Core>& core) const
{
    if (!m_testPatternCamera)
        return;
    static MSWebCamDesc kind = testPatternKind();
    auto* c = static_cast<LinphoneCore*>(linphone::Object::sharedPtrToCPtr(core));
    ms_web_cam_manager_register_desc(ms_factory_get_web_cam_manager(linphone_core_get_ms_factory(c)), &kind);
    core->reloadVideoDevices();
}

QString EngineVideo::chosenCamera() const
{
    const EngineConfig& config = m_engine.config();
    const QString wanted = config.ActiveVideoDevice().trimmed();
    if (wanted.isEmpty())
        return QString();
    for (int i = 0; i < config.VideoDeviceCount(); ++i) {
        if (config.VideoDevice(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return config.VideoDevice(i);
    }
    return QString();
}

void EngineVideo::applyVideo()
{
    auto core = m_engine.core();
    EngineConfig& config = m_engine.config();
    QStringList cameras;
    for (const std::string& id : core->getVideoDevicesList()) {
        const QString name = QString::fromStdString(id);
        if (isCamera(name, m_testPatternCamera))
            cameras.append(name);
    }
    config.SetVideoDevices(cameras);
    // An unknown or empty name is no camera: calls still receive a peer's video. The core keeps a source of its
    // own choosing, which only a call that sends video opens.
    const QString camera = chosenCamera();
    if (!camera.isEmpty() && QString::fromStdString(core->getVideoDevice()) != camera)
        core->setVideoDevice(camera.toStdString());
    // Video a peer adds to a running call is taken with a camera only: liblinphone would answer it sending from
    // whatever source it has.
    auto policy = linphone::Factory::get()->createVideoActivationPolicy();
    policy->setAutomaticallyInitiate(false);
    policy->setAutomaticallyAccept(!camera.isEmpty());
    core->setVideoActivationPolicy(policy);
    m_appliedRemoteWindow = ~quintptr(0);
    m_appliedLocalWindow = ~quintptr(0);
    followVideoWindows();
}

void EngineVideo::noteVideoWindows()
{
    const EngineConfig& config = m_engine.config();
    const quintptr remote = config.RemoteVideoWindow();
    const quintptr local = config.LocalVideoWindow();
    // The display filter is chosen when a call's video starts. The X11 filters need an X server; without one (the
    // offscreen platform of the tests) decoded pictures go nowhere. Once the window has handed over a panel, the
    // panels are real X windows, also while they are hidden.
    if (remote != 0 && !qEnvironmentVariableIsEmpty("DISPLAY"))
        m_drawsOnX11 = true;
    m_knownRemoteWindow = remote != 0 ? remote : m_knownRemoteWindow;
    m_knownLocalWindow = local != 0 ? local : m_knownLocalWindow;
}

void EngineVideo::followVideoWindows()
{
    const EngineConfig& config = m_engine.config();
    const quintptr remote = config.RemoteVideoWindow();
    const quintptr local = config.LocalVideoWindow();
    noteVideoWindows();
    if (remote == m_appliedRemoteWindow && local == m_appliedLocalWindow)
        return;
    auto core = m_engine.core();
    core->setVideoDisplayFilter(m_drawsOnX11 ? "MSGLXVideo" : "MSExtDisplay");
    core->usePreviewWindow(true);
    // Running calls draw where the panels can be seen, and nowhere while they cannot.
    core->setNativeVideoWindowId(windowId(remote));
    core->setNativePreviewWindowId(windowId(local));
    for (const auto& call : m_engine.calls()) {
        if (call->getCurrentParams() && call->getCurrentParams()->videoEnabled())
            call->setNativeVideoWindowId(windowId(remote));
    }
    m_appliedRemoteWindow = remote;
    m_appliedLocalWindow = local;
}

void EngineVideo::videoMayStart()
{
    auto core = m_engine.core();
    // liblinphone starts (or restarts) a call's streams between its state changes, within the same iteration: they
    // start on the panels' windows, and the next tick takes them off again if the panels cannot be seen.
    if (!m_drawsOnX11)
        return;
    core->setNativeVideoWindowId(windowId(m_knownRemoteWindow));
    core->setNativePreviewWindowId(windowId(m_knownLocalWindow));
    m_appliedRemoteWindow = ~quintptr(0);
}

void EngineVideo::setVideoParams(const std::shared_ptr<linphone::CallParams>& params,
                                 const std::shared_ptr<linphone::Call>& call) const
{
    const bool camera = !chosenCamera().isEmpty();
    // A call placed offers video with a camera; one answered takes the video its caller offers. Without video on
    // either side the call is the audio call it always was.
    bool video = camera;
    if (call) {
        auto remote = call->getRemoteParams();
        video = remote && remote->videoEnabled();
    }
    params->enableVideo(video);
    if (!video)
        return;
    params->setVideoDirection(camera ? linphone::MediaDirection::SendRecv : linphone::MediaDirection::RecvOnly);
}

EngineVideo::CallVideo EngineVideo::callVideo(const std::shared_ptr<linphone::Call>& call)
{
    CallVideo result;
    auto params = call ? call->getCurrentParams() : nullptr;
    if (!params || !params->videoEnabled())
        return result;
    result.enabled = true;
    if (auto payload = params->getUsedVideoPayloadType())
        result.codec = QString::fromStdString(payload->getMimeType());
    result.received = size(params->getReceivedVideoDefinition());
    result.receivedFps = params->getReceivedFramerate();
    result.sent = size(params->getSentVideoDefinition());
    result.sentFps = params->getSentFramerate();
    return result;
}
