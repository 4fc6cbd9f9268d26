// Missed calls as desktop notifications, on a session bus of the test's own with a notification server that
// records what it is sent (support/notification_server.cpp).
#include "app/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

namespace {

constexpr int kWaitMs = 20000;
constexpr int kMergeWindowMs = 300;

QStringList g_appMessages;
QtMessageHandler g_previousHandler = nullptr;

void keepAppMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "vontel.app") == 0)
        g_appMessages.append(message);
    g_previousHandler(type, context, message);
}

bool serviceOwned()
{
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
}

// A caller the far end made up: markup, quotes and ampersands, 1,000 characters.
QString hostileCaller()
{
    return QStringLiteral("<b>\"Ana\" & 'Bia'</b> ").repeated(48).left(1000);
}

// Its first 64 characters, as they must reach the desktop.
const QString kHostileCut = QStringLiteral("<b>\"Ana\" & 'Bia'</b> <b>\"Ana\" & 'Bia'</b> <b>\"Ana\" & 'Bia'</b> <");

// What the summary shows of a caller's text: no character that starts markup.
QString plainSummaryText(QString text)
{
    return text.replace(QLatin1Char('<'), QChar(0x2039))
        .replace(QLatin1Char('>'), QChar(0x203A))
        .replace(QLatin1Char('&'), QChar(0xFF06));
}

QString markupEscaped(QString text)
{
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

// Markup the caller could have slipped into the body: a raw '<' or '>', or an '&' that starts no entity.
bool holdsRawMarkup(const QString& body)
{
    static const QRegularExpression raw(QStringLiteral("[<>]|&(?!(amp|lt|gt|quot|apos);)"));
    return body.contains(raw);
}

} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

    QTemporaryDir m_temp;
    QProcess m_bus;
    QString m_busAddress;
    QProcess m_server;
    QString m_record;
    int m_servers = 0;

    void startServer()
    {
        m_record = m_temp.filePath(QStringLiteral("notifications-%1.jsonl").arg(++m_servers));
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        m_server.start(QStringLiteral(VONTEL_NOTIFICATION_SERVER), {m_busAddress, m_record});
        QVERIFY2(m_server.waitForStarted(), qPrintable(m_server.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(serviceOwned() || m_server.state() == QProcess::NotRunning, kWaitMs);
        QVERIFY2(serviceOwned(), "the notification server did not take its name");
    }

    void stopServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!serviceOwned(), kWaitMs);
    }

    // The server answers in order: once it has answered this, its answers to the notifier are in this process.
    void syncWithServer()
    {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation")));
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.arguments().size(), 4);
    }

    // What the running server (or the last one) was sent, one object per Notify call.
    QList<QJsonObject> notifications() const
    {
        QList<QJsonObject> calls;
        QFile file(m_record);
        if (!file.open(QIODevice::ReadOnly))
            return calls;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                calls.append(QJsonDocument::fromJson(line).object());
        }
        return calls;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        QVERIFY2(!daemon.isEmpty(), "dbus-daemon is missing (scripts/install-deps --tests)");
        // A session bus without service activation: no notification server of this machine may start on it.
        QFile config(m_temp.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
                                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig><type>session</type><listen>unix:path=%1</listen>"
                                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                    "<allow own=\"*\"/></policy></busconfig>\n")
                         .arg(m_temp.filePath(QStringLiteral("bus")))
                         .toUtf8());
        config.close();
        m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address")});
        QVERIFY2(m_bus.waitForStarted(), qPrintable(m_bus.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning, kWaitMs);
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY2(!m_busAddress.isEmpty(), "dbus-daemon printed no address");
        // Before anything in this process touches the session bus, which Qt connects to once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
        qunsetenv("DBUS_STARTER_ADDRESS");
        qunsetenv("DBUS_STARTER_BUS_TYPE");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(!serviceOwned());
        QLoggingCategory::setFilterRules(QStringLiteral("vontel.app.*=true"));
        g_previousHandler = qInstallMessageHandler(keepAppMessages);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        stopServer();
        m_bus.kill();
        m_bus.waitForFinished();
    }

    void init() { g_appMessages.clear(); }
    void cleanup() { stopServer(); }

    void oneMissedCall_data()
    {
        QTest::addColumn<QString>("caller");
        QTest::addColumn<QString>("summary");
        QTest::addRow("number") << QStringLiteral("2001") << QStringLiteral("Chamada perdida de 2001");
        QTest::addRow("name") << QStringLiteral("José Araújo") << QStringLiteral("Chamada perdida de José Araújo");
        // The summary is plain text: cut to 64 characters, not escaped.
        QTest::addRow("hostile, 1,000 characters")
            << hostileCaller() << QStringLiteral("Chamada perdida de ") + plainSummaryText(kHostileCut);
        QTest::addRow("line breaks") << QStringLiteral("\n Ana\r\nSouza\t\x01")
                                     << QStringLiteral("Chamada perdida de Ana Souza");
        QTest::addRow("no pair cut in half") << QString(63, QLatin1Char('a')) + QStringLiteral("\U0001F600b")
                                             << QStringLiteral("Chamada perdida de ") + QString(63, QLatin1Char('a'));
        QTest::addRow("empty") << QString() << QStringLiteral("Chamada perdida de desconhecido");
    }

    void oneMissedCall()
    {
        QFETCH(QString, caller);
        QFETCH(QString, summary);
        startServer();
        if (QTest::currentTestFailed())
            return;
        DesktopNotifier notifier;
        notifier.missedCall(caller);
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 1, kWaitMs);
        const QJsonObject call = notifications().constFirst();
        QCOMPARE(call.value(QLatin1String("summary")).toString(), summary);
        QCOMPARE(call.value(QLatin1String("body")).toString(), QString());
        QCOMPARE(call.value(QLatin1String("replaces_id")).toInt(), 0);
        QCOMPARE(call.value(QLatin1String("app_name")).toString(), QStringLiteral("VONTEL"));
        QCOMPARE(call.value(QLatin1String("app_icon")).toString(), QStringLiteral("vontel"));
        QCOMPARE(call.value(QLatin1String("actions")).toInt(), 0);
        QCOMPARE(call.value(QLatin1String("expire_timeout")).toInt(), -1);
        QCOMPARE(call.value(QLatin1String("urgency")).toInt(-1), 1);
        QCOMPARE(call.value(QLatin1String("desktop_entry")).toString(), QStringLiteral("vontel"));
        QVERIFY(g_appMessages.isEmpty());
    }

    // The first call at once; those within the window after it in one notification that replaces it.
    void mergedCalls_data()
    {
        QTest::addColumn<QStringList>("waiting");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("body");
        QTest::addRow("one waiting") << QStringList{QStringLiteral("2002")} << QStringLiteral("Chamada perdida de 2002")
                                     << QString();
        QTest::addRow("two waiting") << QStringList{QStringLiteral("<i>Ana</i> & \"Bia\""), QStringLiteral("D'Ávila")}
                                     << QStringLiteral("2 chamadas perdidas")
                                     << QStringLiteral("&lt;i&gt;Ana&lt;/i&gt; &amp; &quot;Bia&quot;, D&apos;Ávila");
        // Each name cut to 64 characters, the list to 256 with its ellipsis, and only then escaped.
        const QString names = QStringList(10, kHostileCut).join(QStringLiteral(", "));
        QTest::addRow("ten hostile waiting")
            << QStringList(10, hostileCaller()) << QStringLiteral("10 chamadas perdidas")
            << markupEscaped(names.left(255) + QStringLiteral("…"));
    }

    void mergedCalls()
    {
        QFETCH(QStringList, waiting);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        startServer();
        if (QTest::currentTestFailed())
            return;
        DesktopNotifier notifier;
        notifier.setMergeWindow(kMergeWindowMs);
        notifier.missedCall(QStringLiteral("2001"));
        for (const QString& caller : waiting)
            notifier.missedCall(caller);
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 2, kWaitMs);
        const QJsonObject first = notifications().at(0);
        const QJsonObject merged = notifications().at(1);
        QCOMPARE(first.value(QLatin1String("summary")).toString(), QStringLiteral("Chamada perdida de 2001"));
        QCOMPARE(first.value(QLatin1String("replaces_id")).toInt(), 0);
        QCOMPARE(merged.value(QLatin1String("summary")).toString(), summary);
        QCOMPARE(merged.value(QLatin1String("body")).toString(), body);
        QVERIFY(!holdsRawMarkup(merged.value(QLatin1String("body")).toString()));
        QCOMPARE(merged.value(QLatin1String("replaces_id")).toInt(), first.value(QLatin1String("id")).toInt());
        QCOMPARE(merged.value(QLatin1String("id")).toInt(), first.value(QLatin1String("id")).toInt());

        // Nothing more while nothing is missed; a later call is shown alone, in place of the last one.
        QTest::qWait(3 * kMergeWindowMs);
        QCOMPARE(notifications().size(), 2);
        notifier.missedCall(QStringLiteral("2009"));
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 3, kWaitMs);
        const QJsonObject later = notifications().at(2);
        QCOMPARE(later.value(QLatin1String("summary")).toString(), QStringLiteral("Chamada perdida de 2009"));
        QCOMPARE(later.value(QLatin1String("replaces_id")).toInt(), merged.value(QLatin1String("id")).toInt());
    }

    // The bus answers with an error, later: the call did not wait for it.
    void noNotificationService()
    {
        QVERIFY(!serviceOwned());
        DesktopNotifier notifier;
        notifier.setMergeWindow(kMergeWindowMs);
        notifier.missedCall(QStringLiteral("2001"));
        notifier.missedCall(QStringLiteral("2002"));
        QVERIFY(g_appMessages.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(g_appMessages.size(), 1, kWaitMs);
        QVERIFY2(g_appMessages.constFirst().startsWith(QLatin1String("missed-call notification not shown:")),
                 qPrintable(g_appMessages.constFirst()));
        // The call that waited is tried in its turn, and fails as quietly.
        QTRY_COMPARE_WITH_TIMEOUT(g_appMessages.size(), 2, kWaitMs);
    }

    // A server that takes its name and then never answers: the window goes on, and what was missed meanwhile
    // is shown once it answers.
    void hungNotificationServer()
    {
        startServer();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(::kill(pid_t(m_server.processId()), SIGSTOP), 0);
        DesktopNotifier notifier;
        notifier.setMergeWindow(kMergeWindowMs);
        notifier.missedCall(QStringLiteral("2001"));
        notifier.missedCall(QStringLiteral("2002"));
        QTest::qWait(3 * kMergeWindowMs);
        QVERIFY(g_appMessages.isEmpty());
        QCOMPARE(notifications().size(), 0);
        QCOMPARE(::kill(pid_t(m_server.processId()), SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 2, kWaitMs);
        const QJsonObject first = notifications().at(0);
        const QJsonObject second = notifications().at(1);
        QCOMPARE(first.value(QLatin1String("summary")).toString(), QStringLiteral("Chamada perdida de 2001"));
        QCOMPARE(second.value(QLatin1String("summary")).toString(), QStringLiteral("Chamada perdida de 2002"));
        QCOMPARE(second.value(QLatin1String("replaces_id")).toInt(), first.value(QLatin1String("id")).toInt());
    }

    // Another server's ids are its own: the first notification it gets replaces nothing.
    void restartedServer()
    {
        startServer();
        if (QTest::currentTestFailed())
            return;
        DesktopNotifier notifier;
        notifier.setMergeWindow(kMergeWindowMs);
        notifier.missedCall(QStringLiteral("2001"));
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 1, kWaitMs);
        syncWithServer();
        stopServer();
        startServer();
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(3 * kMergeWindowMs);
        notifier.missedCall(QStringLiteral("2002"));
        QTRY_COMPARE_WITH_TIMEOUT(notifications().size(), 1, kWaitMs);
        QCOMPARE(notifications().constFirst().value(QLatin1String("summary")).toString(),
                 QStringLiteral("Chamada perdida de 2002"));
        QCOMPARE(notifications().constFirst().value(QLatin1String("replaces_id")).toInt(), 0);
        // Both answered: the id was forgotten because the server changed, not because a call failed.
        QVERIFY2(g_appMessages.isEmpty(), qPrintable(g_appMessages.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktop_notifier.moc"
