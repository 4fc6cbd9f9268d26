/*
 * Turns the configured SIP transport and its port into settings for a liblinphone core, and turns
 * a failed TLS handshake into a message for the operator. The configuration is read again at every
 * call; no copy is kept here. The reason for a TLS failure comes by another way: a log listener
 * shared by the whole process stores it under a lock until reportTlsFailure() takes it out.
 * applySecurity() installs that listener when TLS is in use, so it has to run before the first
 * connection is tried.
 */
#include "engine/linphone/EngineTransport.h"

#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

#include <linphone++/linphone.hh>

#include <mutex>

namespace {

// belle-sip says why a TLS connection failed only in its log (the request just fails with "503 io error"): its
// errors are watched for the last failed handshake. The log is the process's, so with several engines in one
// process (tests) the first to fail takes the reason.
class TlsFailureWatch final : public linphone::LoggingServiceListener
{
public:
    static TlsFailureWatch& instance()
    {
        // The static pointer keeps the listener alive until the process ends, and the lambda
        // registers it once, however many engines ask for it.
        static const auto watch = [] {
            auto created = std::make_shared<TlsFailureWatch>();
            linphone::LoggingService::get()->addListener(created);
            return created;
        }();
        return *watch;
    }

    void onLogMessageWritten(const std::shared_ptr<linphone::LoggingService>&, const std::string&,
                             linphone::LogLevel level, const std::string& message) override
    {
        if (level != linphone::LogLevel::Error)
            return;
        const QString text = QString::fromStdString(message);
        // Two separate messages make up one failure: one holds the reason, the other the peer.
        // Each fills its own field, so either may arrive first.
        const int handshake = text.indexOf(QLatin1String("SSL handshake failed"));
        const int connect = text.indexOf(QLatin1String("Cannot connect to [TLS://"));
        if (handshake < 0 && connect < 0)
            return;
        // A message may be logged on another thread than the one that calls take().
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (handshake >= 0)
            m_reason = text.mid(text.indexOf(QLatin1Char(':'), handshake) + 1).trimmed().left(200);
        else
            m_peer = text.mid(connect + 25).section(QLatin1Char(']'), 0, 0).left(100);
    }

    // The last failure not yet taken, as "reason" and "host:port"; empty reason when none.
    std::pair<QString, QString> take()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        std::pair<QString, QString> taken{m_reason, m_peer};
        // Cleared under the same lock as the copy, so one failure is told once and a message
        // logged meanwhile is not lost.
        m_reason.clear();
        m_peer.clear();
        return taken;
    }

private:
    std::mutex m_mutex;
    QString m_reason;
    QString m_peer;
};

} // namespace

int EngineTransport::sipPort() const
{
    const SecuritySettings& security = m_engine.config().Security();
    // With TLS and a sipTransportPort of 5071 this gives 5071; with 0, or with UDP whatever that
    // field holds, the listen port.
    if (security.sipTransport != QLatin1String("UDP") && security.sipTransportPort > 0)
        return security.sipTransportPort;
    return m_engine.config().ListenPort();
}

QString EngineTransport::transportKey() const
{
    const SecuritySettings& s = m_engine.config().Security();
    // The port in the key is the effective one, so a changed listen port counts too when it is in
    // use. The null character keeps neighbouring fields from running together into the same key.
    return QStringList{s.sipTransport, QString::number(sipPort()), s.tlsCaFile, QString::number(s.tlsVerifyServer)}
        .join(QChar(0));
}

QString EngineTransport::transportRc(int port) const
{
    // One transport only: a phone set to TLS does not also take calls in clear on UDP.
    const QString transport = m_engine.config().Security().sipTransport;
    return QStringLiteral("sip_port=%1\nsip_tcp_port=%2\nsip_tls_port=%3\n")
        .arg(transport == QLatin1String("UDP") ? port : -1)
        .arg(transport == QLatin1String("TCP") ? port : -1)
        .arg(transport == QLatin1String("TLS") ? port : -1);
}

bool EngineTransport::transportPortFree(const QString& address, int port) const
{
    const QHostAddress host = address.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(address);
    if (m_engine.config().Security().sipTransport == QLatin1String("UDP")) {
        // The probe lets go of the port when it leaves scope, so the answer holds for this moment
        // only. DontShareAddress makes the bind fail where another socket has the port.
        QUdpSocket probe;
        return probe.bind(host, quint16(port), QAbstractSocket::DontShareAddress);
    }
    // TLS runs over TCP, so a TCP listener tests the port for both.
    QTcpServer probe;
    return probe.listen(host, quint16(port));
}

void EngineTransport::configureTransports(const std::shared_ptr<linphone::Core>& core, int port) const
{
    const QString transport = m_engine.config().Security().sipTransport;
    auto transports = linphone::Factory::get()->createTransports();
    // Port 0 switches a transport off in liblinphone, which leaves just the configured one
    // listening.
    transports->setUdpPort(transport == QLatin1String("UDP") ? port : 0);
    transports->setTcpPort(transport == QLatin1String("TCP") ? port : 0);
    transports->setTlsPort(transport == QLatin1String("TLS") ? port : 0);
    transports->setDtlsPort(0);
    core->setTransports(transports);
}

int EngineTransport::usedSipPort() const
{
    auto core = m_engine.core();
    auto used = core ? core->getTransportsUsed() : nullptr;
    if (!used)
        return -1;
    const QString transport = m_engine.config().Security().sipTransport;
    return transport == QLatin1String("TLS")   ? used->getTlsPort()
           : transport == QLatin1String("TCP") ? used->getTcpPort()
                                               : used->getUdpPort();
}

QString EngineTransport::transportParameter() const
{
    const QString transport = m_engine.config().Security().sipTransport;
    return transport == QLatin1String("UDP") ? QString() : QStringLiteral(";transport=%1").arg(transport.toLower());
}

void EngineTransport::applySecurity(const std::shared_ptr<linphone::Core>& core)
{
    const SecuritySettings& security = m_engine.config().Security();
    if (security.usesTls())
        TlsFailureWatch::instance();

    // TLS: the server's certificate is checked against the CA file (the system's when none is given), name
    // included; a failed check ends the connection and nothing goes out in its place.
    if (!security.tlsCaFile.isEmpty())
        core->setRootCa(security.tlsCaFile.toStdString());
    // Certificate chain and host name are checked or skipped together, by the one setting.
    core->verifyServerCertificates(security.tlsVerifyServer != 0);
    core->verifyServerCn(security.tlsVerifyServer != 0);
    if (security.usesTls() && security.tlsVerifyServer == 0)
        m_engine.notify(
            QStringLiteral("Atenção: a verificação do certificado do servidor TLS está desligada (TlsVerifyServer=0)"));
}

void EngineTransport::reportTlsFailure()
{
    if (!m_engine.config().Security().usesTls())
        return;
    // Taking empties the store, so a second call without a new failure stays silent. A peer that
    // came without a reason is dropped here as well.
    const auto failure = TlsFailureWatch::instance().take();
    if (failure.first.isEmpty())
        return;
    // The wording is chosen from the reason's text: one that mentions X509 or a certificate is
    // told as an unverified certificate, any other as a refused connection.
    const bool certificate = failure.first.contains(QLatin1String("X509"), Qt::CaseInsensitive) ||
                             failure.first.contains(QLatin1String("certificate"), Qt::CaseInsensitive);
    m_engine.notify(QStringLiteral("Falha TLS com %1: %2 (%3); nada foi enviado sem criptografia")
                        .arg(failure.second.isEmpty() ? QStringLiteral("o servidor") : failure.second,
                             certificate ? QStringLiteral("certificado do servidor não verificado")
                                         : QStringLiteral("conexão recusada"),
                             failure.first));
}
