#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

// One download of the administrator's provisioned settings: HTTPS only (a redirect too), the server's certificate
// checked against the system's CAs or the administrator's own, at most MaxSize bytes and Timeout in all. Says once
// how it ended: finished with the body, or failed with why, in Portuguese.
class ProvisioningDownload final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 MaxSize = 1024 * 1024;
    static constexpr int TimeoutMs = 10 * 1000;

    using QObject::QObject;
    ~ProvisioningDownload() override;

    // A download still running is given up first, unheard.
    void start(const QUrl& url, const QString& caFile);
    bool isRunning() const { return m_reply != nullptr; }

signals:
    void finished(const QByteArray& content);
    void failed(const QString& why);

private:
    void fail(const QString& why);
    void readSome();
    void done();
    void stop();

    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    QByteArray m_content;
    // Why the reply was aborted here, which its own error would not say.
    QString m_abortReason;
    QString m_sslErrors;
};
