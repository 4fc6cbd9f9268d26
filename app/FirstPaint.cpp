#include "app/FirstPaint.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Long enough for any window system to expose a new window, even on a busy machine; short enough that nobody
// waits long on a window that is never exposed.
constexpr int UnpaintedWindowMs = 1000;

class FirstPaintWatch final : public QObject
{
public:
    FirstPaintWatch(QWidget* window, std::function<void()> step) : QObject(window), m_step(std::move(step))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != parent())
            return false;
        if (event->type() == QEvent::Paint) {
            // The paint is being drawn now; the queued call comes after the backing store is on the screen.
            QTimer::singleShot(0, this, [this] { fire(); });
        } else if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            QTimer::singleShot(UnpaintedWindowMs, this, [this] { fire(); });
        }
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
    bool m_shown = false;
};

} // namespace

void afterFirstPaint(QWidget* window, std::function<void()> step)
{
    new FirstPaintWatch(window, std::move(step));
}
