#include "app/FirstPaint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Long enough for any window system to expose a new window; short enough that nobody waits on it.
constexpr int UnpaintedWindowMs = 250;

class FirstPaintWatch final : public QObject
{
public:
    FirstPaintWatch(QWidget* window, std::function<void()> step) : QObject(window), m_step(std::move(step))
    {
        window->installEventFilter(this);
        QTimer::singleShot(UnpaintedWindowMs, this, [this] { fire(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The paint is being drawn now; the queued call comes after the backing store is on the screen.
        if (event->type() == QEvent::Paint && watched == parent())
            QTimer::singleShot(0, this, [this] { fire(); });
        return false;
    }

private:
    void fire()
    {
        if (!m_step)
            return;
        parent()->removeEventFilter(this);
        const std::function<void()> step = std::move(m_step);
        m_step = nullptr;
        deleteLater();
        step();
    }

    std::function<void()> m_step;
};

} // namespace

void afterFirstPaint(QWidget* window, std::function<void()> step)
{
    new FirstPaintWatch(window, std::move(step));
}
