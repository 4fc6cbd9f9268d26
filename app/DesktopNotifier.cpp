#include "app/DesktopNotifier.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

namespace {

constexpr int kMergeWindowMs = 5000;
constexpr int kCallerLength = 64;
constexpr int kBodyLength = 256;
// More names than the body can hold are only counted.
constexpr int kWaitingNames = 100;

QString service()
{
    return QStringLiteral("org.freedesktop.Notifications");
}

QString cut(const QString& text, int length)
{
    if (text.size() <= length)
        return text;
    // Never half of a surrogate pair: the bus carries UTF-8 only.
    return text.left(text.at(length - 1).isHighSurrogate() ? length - 1 : length);
}

// Line breaks and other control characters from the far end would break the notification's layout.
QString callerText(const QString& caller)
{
    QString text = caller;
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    text = text.simplified();
    return text.isEmpty() ? QStringLiteral("desconhecido") : cut(text, kCallerLength);
}

// The summary is plain text in the freedesktop notification protocol, and GNOME Shell shows an entity there as it
// stands; a server that takes markup there anyway must find none in a caller's text: the three characters markup
// starts with are shown as look-alikes that start nothing.
QString plainSummaryText(QString text)
{
    return text.replace(QLatin1Char('<'), QChar(0x2039))
        .replace(QLatin1Char('>'), QChar(0x203A))
        .replace(QLatin1Char('&'), QChar(0xFF06));
}

// The body is markup on most servers.
// Named entities only: GNOME Shell's body takes these five and no numeric ones.
QString escapedMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + text.size() / 4);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&apos;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent)
{
    m_window.setSingleShot(true);
    m_window.setInterval(kMergeWindowMs);
    connect(&m_window, &QTimer::timeout, this, &DesktopNotifier::notifyWaiting);
}

void DesktopNotifier::missedCall(const QString& caller)
{
    if (m_waiting.size() < kWaitingNames)
        m_waiting.append(callerText(caller));
    ++m_waitingCount;
    notifyWaiting();
}

void DesktopNotifier::setMergeWindow(int ms)
{
    m_window.setInterval(ms);
}

// Sends what waits once the window since the last notification is over and the server has answered it, so that
// the next one can name it to be replaced.
void DesktopNotifier::notifyWaiting()
{
    if (m_waitingCount == 0 || m_window.isActive() || m_pending)
        return;
    QString summary;
    QString body;
    if (m_waitingCount == 1) {
        summary = QStringLiteral("Chamada perdida de %1").arg(plainSummaryText(m_waiting.constFirst()));
    } else {
        summary = QStringLiteral("%1 chamadas perdidas").arg(m_waitingCount);
        // Cut before escaping, so that no entity is cut in half.
        const QString names = m_waiting.join(QStringLiteral(", "));
        body = escapedMarkup(names.size() > kBodyLength ? cut(names, kBodyLength - 1) + QChar(0x2026) : names);
    }
    m_waiting.clear();
    m_waitingCount = 0;
    m_window.start();
    send(summary, body);
}

void DesktopNotifier::send(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        reportNotShown(QStringLiteral("no session bus"));
        return;
    }
    watchService(bus);
    QDBusMessage notify = QDBusMessage::createMethodCall(service(), QStringLiteral("/org/freedesktop/Notifications"),
                                                         service(), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue<uchar>(1)},
                            {QStringLiteral("desktop-entry"), QStringLiteral("vontel")}};
    notify << QStringLiteral("VONTEL") << m_lastId << QStringLiteral("vontel") << summary << body << QStringList()
           << hints << -1;
    // Never a blocking call: a hung notification server must not freeze the window. Without a service the bus
    // answers with an error, which arrives here like any reply.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
    m_pending = true;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        m_pending = false;
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError()) {
            m_lastId = 0;
            reportNotShown(reply.error().name() + QStringLiteral(": ") + reply.error().message());
        } else {
            m_lastId = reply.value();
            m_notShownReported = false;
        }
        notifyWaiting();
    });
}

void DesktopNotifier::watchService(const QDBusConnection& bus)
{
    if (m_serviceWatcher)
        return;
    m_serviceWatcher = new QDBusServiceWatcher(service(), bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // A new server numbers its notifications afresh: the last id may be another program's there.
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { m_lastId = 0; });
}

void DesktopNotifier::reportNotShown(const QString& why)
{
    // Many workstations have no notification service: said once, not at every missed call.
    if (m_notShownReported)
        qCDebug(lcApp).noquote() << "missed-call notification not shown:" << why;
    else
        qCInfo(lcApp).noquote() << "missed-call notification not shown:" << why;
    m_notShownReported = true;
}
