#include "app/VideoPanels.h"

#include "engine/IConfig.h"

#include <QEvent>
#include <QGuiApplication>
#include <QTimer>

VideoPanels::VideoPanels(QWidget* remote, QWidget* local, IConfig* config)
    : m_remote(remote), m_local(local), m_config(config)
{
    // The panels, the tab pages and the window each say when what is seen may have changed.
    for (QWidget* panel : {remote, local}) {
        for (QWidget* w = panel; w; w = w->parentWidget())
            w->installEventFilter(this);
    }
    update();
}

quintptr VideoPanels::visibleHandle(QWidget* panel)
{
    // Only an X11 window can be drawn into by the engine's display filters.
    if (!panel || QGuiApplication::platformName() != QLatin1String("xcb"))
        return 0;
    if (!panel->isVisible() || panel->window()->isMinimized() || panel->visibleRegion().isEmpty())
        return 0;
    return static_cast<quintptr>(panel->winId());
}

bool VideoPanels::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::WindowStateChange:
        // Once the event is through: a widget's visible region is only settled after it.
        if (!m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                update();
            });
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void VideoPanels::update()
{
    const quintptr remote = visibleHandle(m_remote);
    const quintptr local = visibleHandle(m_local);
    if (m_config->RemoteVideoWindow() != remote)
        m_config->SetRemoteVideoWindow(remote);
    if (m_config->LocalVideoWindow() != local)
        m_config->SetLocalVideoWindow(local);
}
