#include "engine/linphone/EngineAccount.h"

#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/LinphoneAuthRetry.h"

#include <QCryptographicHash>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

#include <linphone++/linphone.hh>

namespace {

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

EngineAccount::EngineAccount(EngineContext& engine, QObject* parent) : QObject(parent), m_engine(engine) {}

EngineAccount::~EngineAccount() = default;

void EngineAccount::forget()
{
    cancelProxyProbe();
    m_accountKey.clear();
}

void EngineAccount::applyAccount()
{
    const EngineConfig& config = m_engine.config();
    auto core = m_engine.core();
    const QString domain = config.RegDomain().trimmed();
    const QString user = config.RegUser().trimmed();
    const QString proxy = config.ProxyDomain().trimmed();
    const QString key = QStringList{domain,
                                    user,
                                    config.RegPass(),
                                    config.RegAuthId().trimmed(),
                                    QString::number(config.RegExpire()),
                                    proxy,
                                    config.ProxyUser().trimmed(),
                                    config.ProxyPass(),
                                    config.CallerId().trimmed()}
                            .join(QChar(0));
    if (key == m_accountKey)
        return;
    m_accountKey = key;
    cancelProxyProbe();
    core->clearAccounts();
    core->clearAllAuthInfo();
    if (domain.isEmpty() || user.isEmpty())
        return; // no registrar: calls go straight to the peers' addresses

    auto factory = linphone::Factory::get();
    auto identity = factory->createAddress(QStringLiteral("sip:%1@%2").arg(user, domain).toStdString());
    const QString transport = config.Security().sipTransport.toLower();
    auto server = factory->createAddress(QStringLiteral("sip:%1;transport=%2").arg(domain, transport).toStdString());
    if (!identity || !server) {
        m_engine.notify(QStringLiteral("Registration failed: invalid registrar address %1").arg(domain));
        return;
    }
    const QString display = config.CallerId().trimmed();
    if (!display.isEmpty())
        identity->setDisplayName(display.toStdString());
    auto params = core->createAccountParams();
    params->setIdentityAddress(identity);
    params->setServerAddress(server);
    params->enableRegister(true);
    params->setExpires(config.RegExpire() > 0 ? config.RegExpire() : 3600);
    if (!proxy.isEmpty()) {
        // Every request, the registration included, goes through the outbound proxy.
        auto outbound =
            factory->createAddress(QStringLiteral("sip:%1;transport=%2").arg(proxy, transport).toStdString());
        if (outbound) {
            params->setServerAddress(outbound);
            params->enableOutboundProxy(true);
        } else {
            m_engine.notify(QStringLiteral("Outbound proxy ignored: invalid address %1").arg(proxy));
        }
    }
    // Credentials live only in memory (the rc file is not written and store_auth_info is off).
    m_separateProxyAuth = false;
    m_proxyRealm.clear();
    m_registrarRealm.clear();
    m_boundRealms.clear();
    const QString proxyUser = config.ProxyUser().trimmed();
    // The probe is a plain UDP datagram, which a phone on TCP or TLS never sends: there the registrar's
    // credentials answer every challenge and the proxy's stay unused.
    if (!proxy.isEmpty() && !proxyUser.isEmpty() && config.Security().sipTransport == QLatin1String("UDP")) {
        // liblinphone picks credentials by the From user (ours, for both parties), then the challenge's realm,
        // then the From domain; credentials stored with an HA1 and a realm are only ever used for that realm.
        m_separateProxyAuth = true;
        if (!linphoneAuthRetryActive())
            m_engine.notify(
                QStringLiteral("Warning: the engine cannot answer both the outbound proxy's and the registrar's "
                               "challenges; a registration that both challenge will fail"));
        startProxyProbe(params, proxy, user, domain);
        return;
    }
    registerAccount(params);
}

void EngineAccount::startProxyProbe(const std::shared_ptr<linphone::AccountParams>& params, const QString& proxy,
                                    const QString& user, const QString& domain)
{
    // The account waits for the answer (or two seconds): registering first would offer the registrar's
    // credentials to whichever realm challenges, the proxy's included. The GUI thread is never blocked.
    const QUrl url(QStringLiteral("sip://") + proxy);
    auto socket = std::make_unique<QUdpSocket>();
    const QString local = m_engine.bindAddress();
    socket->bind(local.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(local), 0);
    QUdpSocket* probe = socket.get();
    const QString callId =
        QString::number(QRandomGenerator::global()->generate64(), 36) + QStringLiteral("@vontel-probe");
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

void EngineAccount::cancelProxyProbe()
{
    // Possibly from within one of its own signals.
    if (m_proxyProbe)
        m_proxyProbe.release()->deleteLater();
    m_pendingAccount.reset();
}

void EngineAccount::finishProxyProbe(int status, const QString& realm, const QString& algorithm)
{
    const EngineConfig& config = m_engine.config();
    auto params = m_pendingAccount;
    cancelProxyProbe();
    auto core = m_engine.core();
    if (!core || !params)
        return;
    if (status == 407 && !realm.isEmpty()) {
        m_proxyRealm = realm;
        addRealmCredentials(config.ProxyUser().trimmed(), config.ProxyPass(), realm, algorithm);
    } else if (status == 401 && !realm.isEmpty()) {
        // The proxy lets REGISTER through: a later challenge in another realm is the proxy's.
        m_registrarRealm = realm;
        addRealmCredentials(config.RegAuthId().trimmed(), config.RegPass(), realm, algorithm);
    } else {
        m_engine.notify(
            QStringLiteral("Outbound proxy %1 did not challenge a registration; its credentials stay unused")
                .arg(config.ProxyDomain().trimmed()));
    }
    registerAccount(params);
}

void EngineAccount::registerAccount(const std::shared_ptr<linphone::AccountParams>& params)
{
    const EngineConfig& config = m_engine.config();
    auto core = m_engine.core();
    auto factory = linphone::Factory::get();
    const auto identity = params->getIdentityAddress();
    // The registrar's credentials answer any challenge the proxy's do not, as when the proxy has none of its own;
    // once the registrar's realm is known they are bound to it instead.
    if (m_registrarRealm.isEmpty())
        core->addAuthInfo(factory->createAuthInfo(config.RegUser().trimmed().toStdString(),
                                                  config.RegAuthId().trimmed().toStdString(),
                                                  config.RegPass().toStdString(), "", "", identity->getDomain()));
    auto account = core->createAccount(params);
    if (!account || core->addAccount(account) != 0) {
        m_engine.notify(QStringLiteral("Registration failed: the account for %1 could not be created")
                            .arg(identity->asStringUriOnly().c_str()));
        return;
    }
    core->setDefaultAccount(account);
}

void EngineAccount::addRealmCredentials(const QString& userId, const QString& password, const QString& realm,
                                        const QString& algorithm)
{
    const EngineConfig& config = m_engine.config();
    auto core = m_engine.core();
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
    const QString user = config.RegUser().trimmed();
    const QString digestUser = userId.isEmpty() ? user : userId;
    // Only the HA1 is stored: without a clear password liblinphone never offers these outside their realm.
    const QByteArray ha1 =
        QCryptographicHash::hash((digestUser + QLatin1Char(':') + realm + QLatin1Char(':') + password).toUtf8(), hash)
            .toHex();
    core->addAuthInfo(linphone::Factory::get()->createAuthInfo(user.toStdString(), digestUser.toStdString(), "",
                                                               ha1.toStdString(), realm.toStdString(), "",
                                                               chosen.toStdString()));
}

void EngineAccount::onAuthenticationRequested(const QString& realm, const QString& algorithm)
{
    const EngineConfig& config = m_engine.config();
    if (!m_engine.core() || !m_separateProxyAuth || realm.isEmpty())
        return;
    if (realm == m_registrarRealm) {
        addRealmCredentials(config.RegAuthId().trimmed(), config.RegPass(), realm, algorithm);
    } else if (realm == m_proxyRealm || (m_proxyRealm.isEmpty() && !m_registrarRealm.isEmpty())) {
        // The registrar's realm is known and this one is not it: the proxy is the only other party.
        m_proxyRealm = realm;
        addRealmCredentials(config.ProxyUser().trimmed(), config.ProxyPass(), realm, algorithm);
    }
}

void EngineAccount::onRegistration(int stateValue, const QString& message)
{
    using RegistrationState = linphone::RegistrationState;
    const auto state = RegistrationState(stateValue);
    auto core = m_engine.core();
    auto account = core ? core->getDefaultAccount() : nullptr;
    const QString identity = account && account->getParams() && account->getParams()->getIdentityAddress()
                                 ? QString::fromStdString(account->getParams()->getIdentityAddress()->asStringUriOnly())
                                 : QString();
    QString text;
    if (state == RegistrationState::Ok || state == RegistrationState::Cleared)
        emit registrationChanged(state == RegistrationState::Ok);
    if (state == RegistrationState::Ok) {
        text = QStringLiteral("Registered: %1").arg(identity);
    } else if (state == RegistrationState::Failed) {
        emit registrationFailed();
        auto info = account ? account->getErrorInfo() : nullptr;
        const int code = info ? info->getProtocolCode() : 0;
        QString reason = info ? QString::fromStdString(info->getPhrase()) : QString();
        if (reason.isEmpty())
            reason = message;
        text = code > 0 ? QStringLiteral("Registration failed: %1 %2").arg(code).arg(reason)
                        : QStringLiteral("Registration failed: %1")
                              .arg(reason.isEmpty() ? QStringLiteral("no answer") : reason);
    } else if (state == RegistrationState::Cleared) {
        text = QStringLiteral("Unregistered: %1").arg(identity);
    } else {
        return;
    }
    m_engine.post([this, text] { emit registered(text); });
}
