/*
 * Turns the forwarding settings into a checked state (when, target, seconds) and redirects calls
 * to that target. applyForwarding must run first and again after a settings change, because
 * forward uses only the stored target and never rereads the configuration. A setting that fails a
 * check leaves the state off, so a stored target has always passed refusal.
 */
#include "engine/linphone/EngineForwarding.h"

#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/EngineTransport.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <linphone++/linphone.hh>

EngineForwarding::EngineForwarding(EngineContext& engine, const EngineTransport& transport)
    : m_engine(engine), m_transport(transport)
{
}

void EngineForwarding::applyForwarding()
{
    const EngineConfig& config = m_engine.config();
    // Off comes first, so both early returns below leave no older target in force.
    m_when = When::Off;
    m_target.clear();
    m_afterSeconds = 0;
    const QString address = config.ForwardAddress().trimmed();
    if (address.isEmpty()) {
        m_toldRefusal.clear();
        return;
    }
    const QString whenText = config.ForwardWhen().trimmed().toLower();
    const When when = whenText == QLatin1String("always")     ? When::Always
                      : whenText == QLatin1String("busy")     ? When::Busy
                      : whenText == QLatin1String("noanswer") ? When::NoAnswer
                                                              : When::Off;
    QString error;
    const QString target = m_engine.normalizedTarget(address, &error);
    const QString why = refusal(target, when, config.ForwardAfterSeconds());
    if (!why.isEmpty()) {
        // A repeated reason stays quiet, a different one is told; an empty address or a working
        // setting clears the memory, so the same fault is told again if it returns.
        if (why != m_toldRefusal)
            m_engine.notify(QStringLiteral("Encaminhamento desligado: %1").arg(why));
        m_toldRefusal = why;
        return;
    }
    m_toldRefusal.clear();
    m_when = when;
    m_target = target;
    m_afterSeconds = config.ForwardAfterSeconds();
}

QString EngineForwarding::refusal(const QString& target, When when, int afterSeconds) const
{
    if (target.isEmpty())
        return QStringLiteral("ForwardAddress não é um endereço SIP válido");
    if (isOwnAddress(target))
        return QStringLiteral("ForwardAddress é o endereço deste telefone");
    // Off here means the text matched none of the three words, compared trimmed and in lower case.
    if (when == When::Off)
        return QStringLiteral("ForwardWhen deve ser always, busy ou noanswer");
    // The limits are inclusive and bind noanswer only: 3 seconds is refused there but ignored for
    // always and busy.
    if (when == When::NoAnswer && (afterSeconds < MinAfterSeconds || afterSeconds > MaxAfterSeconds))
        return QStringLiteral("ForwardAfterSeconds deve estar entre %1 e %2").arg(MinAfterSeconds).arg(MaxAfterSeconds);
    return QString();
}

bool EngineForwarding::isOwnAddress(const QString& target) const
{
    const auto factory = linphone::Factory::get();
    const auto address = factory->createAddress(target.toStdString());
    const auto identity = factory->createAddress(m_engine.localIdentity().toStdString());
    if (!address)
        return false;
    const int ourPort = m_transport.usedSipPort() > 0 ? m_transport.usedSipPort() : m_transport.sipPort();
    const int port = address->getPort() > 0 ? address->getPort() : 5060;
    const QString host = QString::fromStdString(address->getDomain());
    // The operator's own identity, wherever it is registered.
    if (identity && address->getUsername() == identity->getUsername() &&
        host.compare(QString::fromStdString(identity->getDomain()), Qt::CaseInsensitive) == 0 &&
        (address->getPort() <= 0 || port == ourPort))
        return true;
    // Any user at this machine's own SIP port is this phone.
    if (port != ourPort)
        return false;
    const QHostAddress ip(host);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || ip.isLoopback())
        return true;
    return !ip.isNull() && QNetworkInterface::allAddresses().contains(ip);
}

bool EngineForwarding::forward(const std::shared_ptr<linphone::Call>& call)
{
    // No target means forwarding is off, which is no failure, so nothing is logged.
    if (m_target.isEmpty())
        return false;
    const auto address = linphone::Factory::get()->createAddress(m_target.toStdString());
    if (address && call->redirectTo(address) == 0)
        return true;
    m_engine.notify(QStringLiteral("Encaminhamento para %1 falhou").arg(m_target));
    return false;
}
