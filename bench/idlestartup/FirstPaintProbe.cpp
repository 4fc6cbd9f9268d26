// Linked into the start-up bench programs only (never into vontel): prints CLOCK_MONOTONIC when the
// application object exists and when a top-level window gets its first paint, then ends the process at once.
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

class FirstPaintFilter final : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            const auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) {
                std::printf("first-paint %lld %s %dx%d\n", monotonicNs(), widget->metaObject()->className(),
                            widget->width(), widget->height());
                std::fflush(stdout);
                // Only the way to the first paint is measured; shutting the engine down is not.
                std::_Exit(0);
            }
        }
        return false;
    }
};

void installProbe()
{
    std::printf("app-created %lld\n", monotonicNs());
    std::fflush(stdout);
    qApp->installEventFilter(new FirstPaintFilter(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
