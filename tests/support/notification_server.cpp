// A desktop notification server for tests: owns org.freedesktop.Notifications on the bus at ADDRESS and appends
// every Notify call to RECORD as one line of JSON. Ids count up from 1; a call that names a notification it
// showed gets that id back, as the freedesktop notification protocol asks.
//   vontel_notification_server ADDRESS RECORD
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QVariantMap>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace {

class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationServer(QFile& record) : m_record(record) {}

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        const uint id = m_shown.contains(replacesId) ? replacesId : ++m_lastId;
        m_shown.insert(id);
        const QVariant urgency = hints.value(QStringLiteral("urgency"));
        QJsonObject line{
            {QStringLiteral("id"), qint64(id)},
            {QStringLiteral("replaces_id"), qint64(replacesId)},
            {QStringLiteral("app_name"), appName},
            {QStringLiteral("app_icon"), appIcon},
            {QStringLiteral("summary"), summary},
            {QStringLiteral("body"), body},
            {QStringLiteral("actions"), actions.size()},
            {QStringLiteral("expire_timeout"), expireTimeout},
            // Null unless it came as the byte the freedesktop notification protocol asks for.
            {QStringLiteral("urgency"),
             urgency.metaType().id() == QMetaType::UChar ? QJsonValue(urgency.toInt()) : QJsonValue()},
            {QStringLiteral("desktop_entry"), hints.value(QStringLiteral("desktop-entry")).toString()},
        };
        m_record.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        m_record.flush();
        return id;
    }

    void CloseNotification(uint id) { m_shown.remove(id); }

    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }

    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("VONTEL tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("vontel_notification_server");
    }

private:
    QFile& m_record;
    uint m_lastId = 0;
    QSet<uint> m_shown;
};

} // namespace

int main(int argc, char** argv)
{
    // Gone with the test that started it, even when the test is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: vontel_notification_server ADDRESS RECORD\n");
        return 2;
    }
    QFile record(arguments.at(2));
    if (!record.open(QIODevice::Append)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(record.fileName()));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(arguments.at(1), QStringLiteral("notifications"));
    NotificationServer server(record);
    if (!bus.isConnected() ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot serve on %s: %s\n", qPrintable(arguments.at(1)),
                     qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

#include "notification_server.moc"
