#pragma once

#include "settings/ProvisioningDownload.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class IConfig;

// The administrator's settings fetched over HTTPS (ProvisioningUrl in the machine file): after start-up, then every
// ProvisioningHours. A file that can be used and differs from the copy kept beside the operator's file waits until
// no line has a call, then becomes the copy, the configuration is read again and applied. Whatever goes wrong
// changes nothing (the last copy stays in force) and is one line in the status log.
class TProvisioning final : public QObject
{
    Q_OBJECT

public:
    // busy: whether applying now would disturb the operator (a call on any line, a settings dialog open). apply: has
    // the engine take the configuration as it now stands, as the settings dialog's OK does; it throws when the
    // engine refuses it.
    TProvisioning(IConfig& config, QString configFile, std::function<bool()> busy, std::function<void()> apply,
                  QObject* parent = nullptr);

    // Reads the machine file's provisioning keys from the configuration; the first fetch starts from the event loop,
    // so start-up never waits on the server. False when there is no ProvisioningUrl.
    bool start();
    // Fetches at once (the timer's step); a fetch still running goes on instead.
    void fetchNow();
    bool isWaitingForIdle() const { return m_idleCheck.isActive(); }
    // How often the idle lines are looked at while a change waits.
    static constexpr int IdleCheckMs = 1000;

signals:
    void statusLine(const QString& text);
    // A fetch ended: applied, unchanged, waiting for the calls to end, or failed (after its status line).
    void fetchEnded();
    void applied();

private:
    void received(const QByteArray& content);
    void refused(const QString& why);
    void applyWhenIdle();
    void applyPending();
    QString host() const { return m_url.host(); }

    IConfig& m_config;
    QString m_configFile;
    std::function<bool()> m_busy;
    std::function<void()> m_apply;
    QUrl m_url;
    QString m_caFile;
    ProvisioningDownload m_download;
    QTimer m_period;
    QTimer m_idleCheck;
    // The usable file that waits for the lines to be idle; empty when none waits.
    QByteArray m_pending;
};
