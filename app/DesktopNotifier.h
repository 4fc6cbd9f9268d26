#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

class QDBusConnection;
class QDBusServiceWatcher;

// Missed calls as desktop notifications (org.freedesktop.Notifications on the session bus). At most one
// notification per merge window: calls that come sooner wait and are shown together, in place of the previous
// notification rather than beside it. Without a bus or a notification service nothing is shown, and nothing
// ever waits on the bus.
class DesktopNotifier final : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    // caller is the name or number as the window shows it; the far end chose it, so anything may be in it.
    void missedCall(const QString& caller);

    // Tests shorten the window so that they do not wait five seconds.
    void setMergeWindow(int ms);

private:
    void notifyWaiting();
    void send(const QString& summary, const QString& body);
    void watchService(const QDBusConnection& bus);
    void reportNotShown(const QString& why);

    QStringList m_waiting;
    int m_waitingCount = 0;
    QTimer m_window;
    bool m_pending = false;
    uint m_lastId = 0;
    QDBusServiceWatcher* m_serviceWatcher = nullptr;
    bool m_notShownReported = false;
};
