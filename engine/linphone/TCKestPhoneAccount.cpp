#include "engine/linphone/TCKestPhone.h"

#include "engine/linphone/LinphoneAuthRetry.h"
#include "engine/linphone/RecorderBranch.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QNetworkDatagram>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QUrl>
#include <QtEndian>

#include <algorithm>

#include <linphone++/linphone.hh>

// Codecs, devices, audio processing and the registrar account from the configuration.

namespace {

QString codecName(const std::shared_ptr<linphone::PayloadType>& payload)
{
    return QString::fromStdString(payload->getMimeType()) + QLatin1Char('/') + QString::number(payload->getClockRate());
}

// DTMF events and comfort noise ride along with every codec; they are not the operator's choice.
bool isCodec(const std::shared_ptr<linphone::PayloadType>& payload)
{
    const QString mime = QString::fromStdString(payload->getMimeType());
    return mime.compare(QLatin1String("telephone-event"), Qt::CaseInsensitive) != 0 &&
           mime.compare(QLatin1String("CN"), Qt::CaseInsensitive) != 0;
}

// What the outbound proxy answered an unauthenticated REGISTER with: 407 (its own challenge), 401 (the
// registrar's, relayed), or nothing useful (status 0).
struct Challenge
{
    int status = 0;
    QString realm;
    QString algorithm;
};

QString digestParameter(const QString& header, const QString& name)
{
    const QRegularExpression pattern(QStringLiteral("(?:^|[\\s,])%1\\s*=\\s*(?:\"([^\"]*)\"|([^\\s,]+))").arg(name),
                                     QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(header);
    return !match.hasMatch() ? QString() : match.captured(1).isNull() ? match.captured(2) : match.captured(1);
}

// liblinphone cannot tell who sent a challenge (401 and 407 reach the application alike, with the From user
// and domain only), so the proxy is asked once, outside the core: a REGISTER without credentials and without
// Contact (a mere query, binding nothing). Whoever challenges it first names its realm.
QByteArray probeRequest(const QUdpSocket& socket, const QString& user, const QString& domain, const QString& callId)
{
    auto token = [] { return QString::number(QRandomGenerator::global()->generate64(), 36); };
    const QString via = socket.localAddress().toString() + QLatin1Char(':') + QString::number(socket.localPort());
    const QString aor = QStringLiteral("sip:%1@%2").arg(user, domain);
    return QStringLiteral("REGISTER sip:%1 SIP/2.0\r\n"
                          "Via: SIP/2.0/UDP %2;branch=z9hG4bK%3;rport\r\n"
                          "Max-Forwards: 70\r\n"
                          "From: <%4>;tag=%5\r\n"
                          "To: <%4>\r\n"
                          "Call-ID: %6\r\n"
                          "CSeq: 1 REGISTER\r\n"
                          "Content-Length: 0\r\n\r\n")
        .arg(domain, via, token(), aor, token(), callId)
        .toUtf8();
}

// The final answer to the probe, or status 0 for anything else (another call, a provisional answer).
Challenge probeAnswer(const QByteArray& datagram, const QString& callId)
{
    Challenge result;
    const QStringList lines = QString::fromUtf8(datagram).split(QStringLiteral("\r\n"));
    const QStringList status = lines.value(0).split(QLatin1Char(' '));
    const int code = status.value(1).toInt();
    bool ours = false;
    QString challenge;
    for (const QString& line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        const QString name = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        if (name == QLatin1String("call-id") || name == QLatin1String("i"))
            ours = value == callId;
        else if ((code == 407 && name == QLatin1String("proxy-authenticate")) ||
                 (code == 401 && name == QLatin1String("www-authenticate")))
            challenge = challenge.isEmpty() ? value : challenge;
    }
    if (!status.value(0).startsWith(QLatin1String("SIP/2.0")) || !ours || code < 200)
        return result;
    result.status = code;
    if ((code == 401 || code == 407) && !challenge.isEmpty()) {
        result.realm = digestParameter(challenge, QStringLiteral("realm"));
        result.algorithm = digestParameter(challenge, QStringLiteral("algorithm"));
    }
    return result;
}

} // namespace

void TCKestPhone::applyCodecs()
{
    auto payloads = m_core->getAudioPayloadTypes();
    QStringList available;
    for (const auto& payload : payloads) {
        if (isCodec(payload))
            available.append(codecName(payload));
    }
    m_config.SetAvailableCodecs(available);

    const QStringList chosen = m_config.CodecOrder().split(QLatin1Char('|'), Qt::SkipEmptyParts);
    bool anyKnown = false;
    for (const QString& name : chosen)
        anyKnown = anyKnown || available.contains(name, Qt::CaseInsensitive);
    // No known codec chosen (a first start, or every name unknown): every codec in the engine's own order,
    // rather than a phone that cannot call at all.
    std::list<std::shared_ptr<linphone::PayloadType>> ordered;
    for (const QString& name : chosen) {
        for (const auto& payload : payloads) {
            if (isCodec(payload) && codecName(payload).compare(name, Qt::CaseInsensitive) == 0 &&
                std::find(ordered.begin(), ordered.end(), payload) == ordered.end()) {
                payload->enable(true);
                ordered.push_back(payload);
            }
        }
    }
    for (const auto& payload : payloads) {
        if (std::find(ordered.begin(), ordered.end(), payload) != ordered.end())
            continue;
        payload->enable(!isCodec(payload) || !anyKnown);
        ordered.push_back(payload);
    }
    m_core->setAudioPayloadTypes(ordered);
    // The call recorder's second branch needs no Opus encoder when no call can use Opus, or when there is no sound
    // card and so no echo canceller for an Opus call to be fitted to.
    bool opus = false;
    for (const auto& payload : ordered)
        opus = opus || (payload->enabled() && QString::fromStdString(payload->getMimeType()).compare(
                                                  QLatin1String("opus"), Qt::CaseInsensitive) == 0);
    setRecorderBranchWithoutOpus(!opus || m_core->getUseFiles());
}

void TCKestPhone::applyDevices()
{
    QStringList playback, record;
    for (const auto& device : m_core->getExtendedAudioDevices()) {
        const QString name = QString::fromStdString(device->getId());
        if (device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityPlay))
            playback.append(name);
        if (device->hasCapability(linphone::AudioDevice::Capabilities::CapabilityRecord))
            record.append(name);
    }
    QStringList interfaces;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            interfaces.append(address.toString());
    }
    m_config.SetPlaybackDevices(playback);
    m_config.SetRecordDevices(record);
    m_config.SetNetworkInterfaces(interfaces);

    // An empty or unknown name means the default device; it is never an error. Without a sound card the
    // engine talks through files and there is nothing to choose.
    if (!m_core->getUseFiles()) {
        auto pick = [this](const QString& wanted, bool play) -> std::shared_ptr<linphone::AudioDevice> {
            for (const auto& device : m_core->getExtendedAudioDevices()) {
                const auto capability = play ? linphone::AudioDevice::Capabilities::CapabilityPlay
                                             : linphone::AudioDevice::Capabilities::CapabilityRecord;
                if (device->hasCapability(capability) &&
                    QString::fromStdString(device->getId()).compare(wanted.trimmed(), Qt::CaseInsensitive) == 0)
                    return device;
            }
            return nullptr;
        };
        if (auto device = pick(m_config.ActivePlaybackDevice(), true))
            m_core->setDefaultOutputAudioDevice(device);
        if (auto device = pick(m_config.ActiveRecordDevice(), false))
            m_core->setDefaultInputAudioDevice(device);
    }
    // Audio processing, read by each new call's streams.
    m_core->enableEchoCancellation(m_config.EchoCancelationEnabled() != 0);
    auto config = m_core->getConfig();
    config->setInt("sound", "noisegate", m_config.NoiseReductionEnabled() != 0 ? 1 : 0);
    config->setInt("sound", "agc", m_config.AutoGainControlEnabled() != 0 ? 1 : 0);
}

void TCKestPhone::applyAccount()
{
    const QString domain = m_config.RegDomain().trimmed();
    const QString user = m_config.RegUser().trimmed();
    const QString proxy = m_config.ProxyDomain().trimmed();
    const QString key = QStringList{domain, user, m_config.RegPass(), m_config.RegAuthId().trimmed(),
                                    QString::number(m_config.RegExpire()), proxy, m_config.ProxyUser().trimmed(),
                                    m_config.ProxyPass(), m_config.CallerId().trimmed()}
                            .join(QChar(0));
    if (key == m_accountKey)
        return;
    m_accountKey = key;
    cancelProxyProbe();
    m_core->clearAccounts();
    m_core->clearAllAuthInfo();
    if (domain.isEmpty() || user.isEmpty())
        return; // no registrar: calls go straight to the peers' addresses

    auto factory = linphone::Factory::get();
    auto identity = factory->createAddress(QStringLiteral("sip:%1@%2").arg(user, domain).toStdString());
    const QString transport = m_config.Security().sipTransport.toLower();
    auto server = factory->createAddress(QStringLiteral("sip:%1;transport=%2").arg(domain, transport).toStdString());
    if (!identity || !server) {
        notify(QStringLiteral("Registration failed: invalid registrar address %1").arg(domain));
        return;
    }
    const QString display = m_config.CallerId().trimmed();
    if (!display.isEmpty())
        identity->setDisplayName(display.toStdString());
    auto params = m_core->createAccountParams();
    params->setIdentityAddress(identity);
    params->setServerAddress(server);
    params->enableRegister(true);
    params->setExpires(m_config.RegExpire() > 0 ? m_config.RegExpire() : 3600);
    if (!proxy.isEmpty()) {
        // Every request, the registration included, goes through the outbound proxy.
        auto outbound = factory->createAddress(QStringLiteral("sip:%1;transport=%2").arg(proxy, transport).toStdString());
        if (outbound) {
            params->setServerAddress(outbound);
            params->enableOutboundProxy(true);
        } else {
            notify(QStringLiteral("Outbound proxy ignored: invalid address %1").arg(proxy));
        }
    }
    // Credentials live only in memory (the rc file is not written and store_auth_info is off).
    m_separateProxyAuth = false;
    m_proxyRealm.clear();
    m_registrarRealm.clear();
    m_boundRealms.clear();
    const QString proxyUser = m_config.ProxyUser().trimmed();
    // The probe is a plain UDP datagram, which a phone on TCP or TLS never sends: there the registrar's
    // credentials answer every challenge and the proxy's stay unused.
    if (!proxy.isEmpty() && !proxyUser.isEmpty() && m_config.Security().sipTransport == QLatin1String("UDP")) {
        // liblinphone picks credentials by the From user (ours, for both parties), then the challenge's realm,
        // then the From domain; credentials stored with an HA1 and a realm are only ever used for that realm.
        m_separateProxyAuth = true;
        if (!linphoneAuthRetryActive())
            notify(QStringLiteral("Warning: the engine cannot answer both the outbound proxy's and the registrar's "
                                  "challenges; a registration that both challenge will fail"));
        startProxyProbe(params, proxy, user, domain);
        return;
    }
    registerAccount(params);
}

void TCKestPhone::startProxyProbe(const std::shared_ptr<linphone::AccountParams>& params, const QString& proxy,
                                  const QString& user, const QString& domain)
{
    // The account waits for the answer (or two seconds): registering first would offer the registrar's
    // credentials to whichever realm challenges, the proxy's included. The GUI thread is never blocked.
    const QUrl url(QStringLiteral("sip://") + proxy);
    auto socket = std::make_unique<QUdpSocket>();
    const QString local = bindAddress();
    socket->bind(local.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(local), 0);
    QUdpSocket* probe = socket.get();
    const QString callId = QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral("@vontel-probe");
    auto send = [probe, user, domain, callId] {
        if (probe->state() == QAbstractSocket::ConnectedState)
            probe->write(probeRequest(*probe, user, domain, callId));
    };
    connect(probe, &QUdpSocket::connected, probe, send);
    connect(probe, &QUdpSocket::readyRead, this, [this, probe, callId] {
        while (m_proxyProbe.get() == probe && probe->hasPendingDatagrams()) {
            const Challenge answer = probeAnswer(probe->receiveDatagram().data(), callId);
            if (answer.status > 0)
                finishProxyProbe(answer.status, answer.realm, answer.algorithm);
        }
    });
    QTimer::singleShot(1000, probe, send); // once more, for a lost datagram
    QTimer::singleShot(2000, probe, [this, probe] {
        if (m_proxyProbe.get() == probe)
            finishProxyProbe(0, QString(), QString());
    });
    m_pendingAccount = params;
    m_proxyProbe = std::move(socket);
    probe->connectToHost(url.host(), quint16(url.port(5060)));
}

void TCKestPhone::cancelProxyProbe()
{
    // Possibly from within one of its own signals.
    if (m_proxyProbe)
        m_proxyProbe.release()->deleteLater();
    m_pendingAccount.reset();
}

void TCKestPhone::finishProxyProbe(int status, const QString& realm, const QString& algorithm)
{
    auto params = m_pendingAccount;
    cancelProxyProbe();
    if (!m_core || !params)
        return;
    if (status == 407 && !realm.isEmpty()) {
        m_proxyRealm = realm;
        addRealmCredentials(m_config.ProxyUser().trimmed(), m_config.ProxyPass(), realm, algorithm);
    } else if (status == 401 && !realm.isEmpty()) {
        // The proxy lets REGISTER through: a later challenge in another realm is the proxy's.
        m_registrarRealm = realm;
        addRealmCredentials(m_config.RegAuthId().trimmed(), m_config.RegPass(), realm, algorithm);
    } else {
        notify(QStringLiteral("Outbound proxy %1 did not challenge a registration; its credentials stay unused")
                   .arg(m_config.ProxyDomain().trimmed()));
    }
    registerAccount(params);
}

void TCKestPhone::registerAccount(const std::shared_ptr<linphone::AccountParams>& params)
{
    auto factory = linphone::Factory::get();
    const auto identity = params->getIdentityAddress();
    // The registrar's credentials answer any challenge the proxy's do not, as when the proxy has none of its own;
    // once the registrar's realm is known they are bound to it instead.
    if (m_registrarRealm.isEmpty())
        m_core->addAuthInfo(factory->createAuthInfo(m_config.RegUser().trimmed().toStdString(),
                                                    m_config.RegAuthId().trimmed().toStdString(),
                                                    m_config.RegPass().toStdString(), "", "", identity->getDomain()));
    auto account = m_core->createAccount(params);
    if (!account || m_core->addAccount(account) != 0) {
        notify(QStringLiteral("Registration failed: the account for %1 could not be created").arg(identity->asStringUriOnly().c_str()));
        return;
    }
    m_core->setDefaultAccount(account);
}

void TCKestPhone::addRealmCredentials(const QString& userId, const QString& password, const QString& realm,
                                      const QString& algorithm)
{
    const QString chosen = algorithm.isEmpty() ? QStringLiteral("MD5") : algorithm.toUpper();
    const QString bound = realm + QChar(0) + chosen;
    if (m_boundRealms.contains(bound))
        return; // already answered with these: a second request means they were refused
    QCryptographicHash::Algorithm hash;
    if (chosen == QLatin1String("MD5"))
        hash = QCryptographicHash::Md5;
    else if (chosen == QLatin1String("SHA-256"))
        hash = QCryptographicHash::Sha256;
    else
        return;
    m_boundRealms.append(bound);
    const QString user = m_config.RegUser().trimmed();
    const QString digestUser = userId.isEmpty() ? user : userId;
    // Only the HA1 is stored: without a clear password liblinphone never offers these outside their realm.
    const QByteArray ha1 =
        QCryptographicHash::hash((digestUser + QLatin1Char(':') + realm + QLatin1Char(':') + password).toUtf8(), hash)
            .toHex();
    m_core->addAuthInfo(linphone::Factory::get()->createAuthInfo(user.toStdString(), digestUser.toStdString(), "",
                                                                  ha1.toStdString(), realm.toStdString(), "",
                                                                  chosen.toStdString()));
}

void TCKestPhone::onAuthenticationRequested(const QString& realm, const QString& algorithm)
{
    if (!m_core || !m_separateProxyAuth || realm.isEmpty())
        return;
    if (realm == m_registrarRealm) {
        addRealmCredentials(m_config.RegAuthId().trimmed(), m_config.RegPass(), realm, algorithm);
    } else if (realm == m_proxyRealm || (m_proxyRealm.isEmpty() && !m_registrarRealm.isEmpty())) {
        // The registrar's realm is known and this one is not it: the proxy is the only other party.
        m_proxyRealm = realm;
        addRealmCredentials(m_config.ProxyUser().trimmed(), m_config.ProxyPass(), realm, algorithm);
    }
}

void TCKestPhone::onRegistration(int stateValue, const QString& message)
{
    using RegistrationState = linphone::RegistrationState;
    const auto state = RegistrationState(stateValue);
    auto account = m_core ? m_core->getDefaultAccount() : nullptr;
    const QString identity = account && account->getParams() && account->getParams()->getIdentityAddress()
                                 ? QString::fromStdString(account->getParams()->getIdentityAddress()->asStringUriOnly())
                                 : QString();
    QString text;
    if (state == RegistrationState::Ok || state == RegistrationState::Cleared)
        sourceFilterRegistered(state == RegistrationState::Ok);
    if (state == RegistrationState::Ok) {
        text = QStringLiteral("Registered: %1").arg(identity);
    } else if (state == RegistrationState::Failed) {
        reportTlsFailure();
        auto info = account ? account->getErrorInfo() : nullptr;
        const int code = info ? info->getProtocolCode() : 0;
        QString reason = info ? QString::fromStdString(info->getPhrase()) : QString();
        if (reason.isEmpty())
            reason = message;
        text = code > 0 ? QStringLiteral("Registration failed: %1 %2").arg(code).arg(reason)
                        : QStringLiteral("Registration failed: %1").arg(reason.isEmpty() ? QStringLiteral("no answer") : reason);
    } else if (state == RegistrationState::Cleared) {
        text = QStringLiteral("Unregistered: %1").arg(identity);
    } else {
        return;
    }
    post([this, text] { emit OnRegistered(text); });
}

QString TCKestPhone::stunMappedAddress() const
{
    QString server = m_config.StunServer().trimmed();
    if (server.isEmpty())
        return QString();
    if (server.startsWith(QLatin1String("stun:"), Qt::CaseInsensitive))
        server = server.mid(5);
    quint16 port = 3478;
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    if (colon > 0 && !server.contains(QLatin1Char(']')) && server.count(QLatin1Char(':')) == 1) {
        bool ok = false;
        const uint parsed = server.mid(colon + 1).toUInt(&ok);
        if (!ok || parsed == 0 || parsed > 65535)
            return QString();
        port = quint16(parsed);
        server = server.left(colon);
    }
    QHostAddress host(server);
    if (host.isNull()) {
        const QHostInfo info = QHostInfo::fromName(server);
        for (const QHostAddress& address : info.addresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                host = address;
                break;
            }
        }
    }
    if (host.isNull())
        return QString();

    // RFC 5389 binding request: type 0x0001, no attributes, the magic cookie, a random transaction id.
    QByteArray request(20, '\0');
    qToBigEndian<quint16>(0x0001, request.data());
    qToBigEndian<quint32>(0x2112A442, request.data() + 4);
    for (int i = 8; i < 20; ++i)
        request[i] = char(QRandomGenerator::global()->bounded(256));
    QUdpSocket socket;
    const QHostAddress local = bindAddress().isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(bindAddress());
    if (!socket.bind(local, 0))
        return QString();
    // A short wait, twice: the settings dialog opens on the GUI thread.
    const QDeadlineTimer deadline(1500);
    for (int attempt = 0; attempt < 2 && !deadline.hasExpired(); ++attempt) {
        socket.writeDatagram(request, host, port);
        while (socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime() / (2 - attempt))))) {
            while (socket.hasPendingDatagrams()) {
                QByteArray answer(int(socket.pendingDatagramSize()), '\0');
                socket.readDatagram(answer.data(), answer.size());
                if (answer.size() < 20 || qFromBigEndian<quint16>(answer.constData()) != 0x0101 ||
                    answer.mid(8, 12) != request.mid(8, 12))
                    continue;
                const int length = qMin(int(qFromBigEndian<quint16>(answer.constData() + 2)), int(answer.size()) - 20);
                for (int pos = 20; pos + 4 <= 20 + length;) {
                    const quint16 type = qFromBigEndian<quint16>(answer.constData() + pos);
                    const quint16 size = qFromBigEndian<quint16>(answer.constData() + pos + 2);
                    if (pos + 4 + size > answer.size())
                        break;
                    const char* value = answer.constData() + pos + 4;
                    // XOR-MAPPED-ADDRESS (0x0020) or MAPPED-ADDRESS (0x0001), IPv4.
                    if ((type == 0x0020 || type == 0x0001) && size >= 8 && value[1] == 0x01) {
                        quint32 ip = qFromBigEndian<quint32>(value + 4);
                        if (type == 0x0020)
                            ip ^= 0x2112A442;
                        return QHostAddress(ip).toString();
                    }
                    pos += 4 + ((size + 3) & ~3);
                }
            }
            if (deadline.hasExpired())
                break;
        }
    }
    return QString();
}
