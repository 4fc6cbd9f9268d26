/*
 * Fetches one file over HTTPS and reports the outcome by signal. start() drops an earlier
 * download, sets up the request and connects the reply; readSome() gathers the body in m_content,
 * and done() picks the one result to emit. Code that gives up midway sets m_abortReason before it
 * calls abort(), because abort() makes the reply finish and done() then reads that reason.
 */
#include "settings/ProvisioningDownload.h"

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>

ProvisioningDownload::~ProvisioningDownload()
{
    stop();
}

void ProvisioningDownload::stop()
{
    m_deadline.stop();
    // The reply is forgotten and disconnected before abort(), which would otherwise run done() and
    // report a failure for a download nobody waits for.
    if (QNetworkReply* reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ProvisioningDownload::start(const QUrl& url, const QString& caFile)
{
    stop();
    m_content.clear();
    m_abortReason.clear();
    m_sslErrors.clear();
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        // Reported from the event loop, so failed() never arrives while the caller is still inside
        // start().
        QTimer::singleShot(0, this, [this] { emit failed(QStringLiteral("o endereço não é https://")); });
        return;
    }
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!caFile.isEmpty()) {
        // The administrator's CAs alone: a certificate the system trusts but they did not issue is not taken.
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(caFile, QSsl::Pem);
        // A file that yields no certificate ends the download; it does not fall back to the
        // system's CAs.
        if (cas.isEmpty()) {
            QTimer::singleShot(0, this, [this, caFile] {
                emit failed(QStringLiteral("nenhum certificado legível em %1 (ProvisioningCaFile)").arg(caFile));
            });
            return;
        }
        tls.setCaCertificates(cas);
    }
    request.setSslConfiguration(tls);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    m_reply = m_network.get(request);
    QNetworkReply* reply = m_reply;
    // Under the user-verified policy Qt follows a redirect only once redirectAllowed() is emitted,
    // so each hop is checked here, five at most.
    connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl& to) {
        if (to.scheme() == QLatin1String("https")) {
            emit reply->redirectAllowed();
            return;
        }
        m_abortReason = QStringLiteral("redirecionamento para %1 recusado: só HTTPS é aceito")
                            .arg(to.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
        reply->abort();
    });
    // Nothing here tells the reply to ignore the errors, so the connection still fails; the texts
    // are kept for the message in done().
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        QStringList texts;
        for (const QSslError& error : errors)
            texts.append(error.errorString());
        m_sslErrors = texts.join(QStringLiteral("; "));
    });
    // Refuses a large file before its body is fetched. The header may be absent, so readSome()
    // also counts the bytes.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxSize) {
            m_abortReason = QStringLiteral("arquivo maior que 1 MiB");
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, &ProvisioningDownload::readSome);
    connect(reply, &QNetworkReply::finished, this, &ProvisioningDownload::done);
    m_deadline.setSingleShot(true);
    m_deadline.callOnTimeout(this, [this] {
        m_abortReason = QStringLiteral("o servidor não respondeu em %1 s").arg(TimeoutMs / 1000);
        if (m_reply)
            m_reply->abort();
    });
    // Covers the whole download, redirects included; arriving data does not extend it.
    m_deadline.start(TimeoutMs);
}

void ProvisioningDownload::readSome()
{
    if (!m_reply)
        return;
    // Asks for at most one byte over the limit: with 1048576 bytes held it reads one more, which
    // is enough to tell that the file is too large.
    m_content += m_reply->read(MaxSize + 1 - m_content.size());
    if (m_content.size() > MaxSize) {
        m_abortReason = QStringLiteral("arquivo maior que 1 MiB");
        m_reply->abort();
    }
}

void ProvisioningDownload::done()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    m_deadline.stop();
    // Takes what is still buffered in the reply. This has to come before m_reply is cleared, since
    // readSome() works through it, and it may itself set m_abortReason.
    if (m_abortReason.isEmpty() && reply->error() == QNetworkReply::NoError)
        readSome();
    // Cleared before any signal goes out, so isRunning() is already false for the receivers. The
    // local pointer stays valid below, as deleteLater() waits for the event loop.
    m_reply = nullptr;
    reply->deleteLater();

    const QString host = reply->url().host();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The most specific cause goes first. An abort, a bad certificate and an HTTP 404 all set the
    // reply's error as well, whose text would say less. Status 0 means that no HTTP answer came.
    if (!m_abortReason.isEmpty())
        return fail(m_abortReason);
    if (!m_sslErrors.isEmpty())
        return fail(
            QStringLiteral("falha TLS com %1: certificado do servidor não verificado (%2)").arg(host, m_sslErrors));
    if (status != 0 && status != 200)
        return fail(QStringLiteral("o servidor respondeu HTTP %1").arg(status));
    if (reply->error() != QNetworkReply::NoError) {
        if (reply->error() == QNetworkReply::SslHandshakeFailedError)
            return fail(QStringLiteral("falha TLS com %1 (%2)").arg(host, reply->errorString()));
        return fail(QStringLiteral("não foi possível buscar o arquivo em %1 (%2)").arg(host, reply->errorString()));
    }
    emit finished(m_content);
}

void ProvisioningDownload::fail(const QString& why)
{
    emit failed(why);
}
