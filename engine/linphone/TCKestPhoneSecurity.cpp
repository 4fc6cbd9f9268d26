#include "engine/linphone/TCKestPhone.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QUdpSocket>

#include <linphone++/linphone.hh>

#include <mutex>

// The SIP transport, TLS and media encryption.

namespace {

linphone::MediaEncryption encryptionOf(const QString& name)
{
    if (name == QLatin1String("SRTP"))
        return linphone::MediaEncryption::SRTP;
    if (name == QLatin1String("DTLS"))
        return linphone::MediaEncryption::DTLS;
    if (name == QLatin1String("ZRTP"))
        return linphone::MediaEncryption::ZRTP;
    return linphone::MediaEncryption::None;
}

QString encryptionName(linphone::MediaEncryption encryption)
{
    switch (encryption) {
    case linphone::MediaEncryption::SRTP:
        return QStringLiteral("SRTP");
    case linphone::MediaEncryption::DTLS:
        return QStringLiteral("DTLS-SRTP");
    case linphone::MediaEncryption::ZRTP:
        return QStringLiteral("ZRTP");
    default:
        return QString();
    }
}

// belle-sip says why a TLS connection failed only in its log (the request just fails with "503 io error"): its
// errors are watched for the last failed handshake. The log is the process's, so with several engines in one
// process (tests) the first to fail takes the reason.
class TlsFailureWatch final : public linphone::LoggingServiceListener
{
public:
    static TlsFailureWatch& instance()
    {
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
        const int handshake = text.indexOf(QLatin1String("SSL handshake failed"));
        const int connect = text.indexOf(QLatin1String("Cannot connect to [TLS://"));
        if (handshake < 0 && connect < 0)
            return;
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
        m_reason.clear();
        m_peer.clear();
        return taken;
    }

private:
    std::mutex m_mutex;
    QString m_reason;
    QString m_peer;
};

// What the engine writes with keys in it stays its owner's alone.
void ownerOnly(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

int TCKestPhone::sipPort() const
{
    const SecuritySettings& security = m_config.Security();
    if (security.sipTransport != QLatin1String("UDP") && security.sipTransportPort > 0)
        return security.sipTransportPort;
    return m_config.ListenPort();
}

QString TCKestPhone::transportKey() const
{
    const SecuritySettings& s = m_config.Security();
    return QStringList{s.sipTransport, QString::number(sipPort()), s.tlsCaFile, QString::number(s.tlsVerifyServer)}
        .join(QChar(0));
}

QString TCKestPhone::transportRc(int port) const
{
    // One transport only: a phone set to TLS does not also take calls in clear on UDP.
    const QString transport = m_config.Security().sipTransport;
    return QStringLiteral("sip_port=%1\nsip_tcp_port=%2\nsip_tls_port=%3\n")
        .arg(transport == QLatin1String("UDP") ? port : -1)
        .arg(transport == QLatin1String("TCP") ? port : -1)
        .arg(transport == QLatin1String("TLS") ? port : -1);
}

bool TCKestPhone::transportPortFree(const QString& address, int port) const
{
    const QHostAddress host = address.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(address);
    if (m_config.Security().sipTransport == QLatin1String("UDP")) {
        QUdpSocket probe;
        return probe.bind(host, quint16(port), QAbstractSocket::DontShareAddress);
    }
    QTcpServer probe;
    return probe.listen(host, quint16(port));
}

void TCKestPhone::configureTransports(const std::shared_ptr<linphone::Core>& core, int port)
{
    const QString transport = m_config.Security().sipTransport;
    auto transports = linphone::Factory::get()->createTransports();
    transports->setUdpPort(transport == QLatin1String("UDP") ? port : 0);
    transports->setTcpPort(transport == QLatin1String("TCP") ? port : 0);
    transports->setTlsPort(transport == QLatin1String("TLS") ? port : 0);
    transports->setDtlsPort(0);
    core->setTransports(transports);
}

int TCKestPhone::usedSipPort() const
{
    auto used = m_core ? m_core->getTransportsUsed() : nullptr;
    if (!used)
        return -1;
    const QString transport = m_config.Security().sipTransport;
    return transport == QLatin1String("TLS")   ? used->getTlsPort()
           : transport == QLatin1String("TCP") ? used->getTcpPort()
                                               : used->getUdpPort();
}

QString TCKestPhone::transportParameter() const
{
    const QString transport = m_config.Security().sipTransport;
    return transport == QLatin1String("UDP") ? QString() : QStringLiteral(";transport=%1").arg(transport.toLower());
}

void TCKestPhone::applySecurity(const std::shared_ptr<linphone::Core>& core)
{
    const SecuritySettings& security = m_config.Security();
    if (security.usesTls())
        TlsFailureWatch::instance();

    // TLS: the server's certificate is checked against the CA file (the system's when none is given), name
    // included; a failed check ends the connection and nothing goes out in its place.
    if (!security.tlsCaFile.isEmpty())
        core->setRootCa(security.tlsCaFile.toStdString());
    core->verifyServerCertificates(security.tlsVerifyServer != 0);
    core->verifyServerCn(security.tlsVerifyServer != 0);
    if (security.usesTls() && security.tlsVerifyServer == 0)
        notify(
            QStringLiteral("Atenção: a verificação do certificado do servidor TLS está desligada (TlsVerifyServer=0)"));
}

void TCKestPhone::applyMediaEncryption()
{
    const SecuritySettings& security = m_config.Security();
    const QDir state(m_options.stateFolder);
    const auto& core = m_core;
    linphone::MediaEncryption wanted = encryptionOf(security.mediaEncryption);
    if (wanted != linphone::MediaEncryption::None && !core->mediaEncryptionSupported(wanted)) {
        // The engine cannot do what was asked: SRTP, which it always can, rather than calls in clear.
        notify(QStringLiteral("Criptografia %1 indisponível neste motor; usando SRTP").arg(security.mediaEncryption));
        wanted = linphone::MediaEncryption::SRTP;
    }
    if (wanted == linphone::MediaEncryption::ZRTP) {
        // ZRTP keeps the secrets it shares with each peer: in the state folder, owner-only from the start.
        const QString secrets = state.absoluteFilePath(QStringLiteral("zrtp-secrets.db"));
        if (!QFile::exists(secrets)) {
            QFile file(secrets);
            file.open(QIODevice::WriteOnly);
        }
        ownerOnly(secrets);
        core->setZrtpSecretsFile(secrets.toStdString());
    }
    if (wanted == linphone::MediaEncryption::DTLS) {
        // The certificate DTLS-SRTP makes for the phone, with its private key.
        const QString certificates = state.absoluteFilePath(QStringLiteral("certificates"));
        QDir().mkpath(certificates);
        QFile::setPermissions(certificates, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        core->setUserCertificatesPath(certificates.toStdString());
    }
    core->setMediaEncryption(wanted);
    core->setMediaEncryptionMandatory(wanted != linphone::MediaEncryption::None &&
                                      security.mediaEncryptionMandatory != 0);
}

void TCKestPhone::reportTlsFailure()
{
    if (!m_config.Security().usesTls())
        return;
    const auto failure = TlsFailureWatch::instance().take();
    if (failure.first.isEmpty())
        return;
    const bool certificate = failure.first.contains(QLatin1String("X509"), Qt::CaseInsensitive) ||
                             failure.first.contains(QLatin1String("certificate"), Qt::CaseInsensitive);
    notify(QStringLiteral("Falha TLS com %1: %2 (%3); nada foi enviado sem criptografia")
               .arg(failure.second.isEmpty() ? QStringLiteral("o servidor") : failure.second,
                    certificate ? QStringLiteral("certificado do servidor não verificado")
                                : QStringLiteral("conexão recusada"),
                    failure.first));
}

void TCKestPhone::reportEncryption(int lineId)
{
    Line& l = line(lineId);
    if (!l.call || l.encryptionReported)
        return;
    auto params = l.call->getCurrentParams();
    const QString name = params ? encryptionName(params->getMediaEncryption()) : QString();
    const QString wanted = m_config.Security().mediaEncryption;
    // ZRTP and DTLS-SRTP agree on their keys over the media once it runs: their outcome comes later.
    if (name.isEmpty() && (wanted == QLatin1String("ZRTP") || wanted == QLatin1String("DTLS")))
        return;
    l.encryptionReported = true;
    if (!name.isEmpty())
        notify(QStringLiteral("Chamada criptografada: %1 (Linha %2)").arg(name).arg(lineId));
    else if (m_config.Security().encryptsMedia())
        notify(
            QStringLiteral("Chamada sem criptografia: o outro lado não aceitou %1 (Linha %2)").arg(wanted).arg(lineId));
    // Whatever the engine made for the call's keys (DTLS certificates, ZRTP cache) is its owner's alone. Only those
    // two make such files: a call without them skips the walk of the state folder, a third of a millisecond a call.
    if (wanted != QLatin1String("ZRTP") && wanted != QLatin1String("DTLS"))
        return;
    QDirIterator files(m_options.stateFolder,
                       {QStringLiteral("*.pem"), QStringLiteral("*.db"), QStringLiteral("*.key")},
                       QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        ownerOnly(files.next());
}

void TCKestPhone::onEncryptionChanged(const std::shared_ptr<linphone::Call>& call, bool on)
{
    const int lineId = lineOf(call.get());
    if (lineId == 0 || line(lineId).encryptionReported)
        return;
    if (on) {
        reportEncryption(lineId);
        return;
    }
    line(lineId).encryptionReported = true;
    notify(QStringLiteral("Chamada sem criptografia: o outro lado não aceitou %1 (Linha %2)")
               .arg(m_config.Security().mediaEncryption)
               .arg(lineId));
}
