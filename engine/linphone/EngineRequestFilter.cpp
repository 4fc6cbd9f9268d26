#include "engine/linphone/EngineRequestFilter.h"

#include "engine/linphone/EngineConfig.h"
#include "engine/linphone/EngineContext.h"
#include "engine/linphone/SipSourceFilter.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

namespace {

// Refusals are reported at once, then at most once in this many milliseconds: a scanner sends hundreds.
constexpr qint64 RefusalReportInterval = 5000;

// The host of "host", "host:port" or "sip:host;params".
QString hostOf(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive))
        text = text.mid(text.indexOf(QLatin1Char(':')) + 1);
    text = text.section(QLatin1Char(';'), 0, 0);
    return QUrl(QStringLiteral("sip://") + text).host();
}

} // namespace

EngineRequestFilter::EngineRequestFilter(EngineContext& engine, QObject* parent)
    : QObject(parent), m_engine(engine), m_sourceFilter(std::make_unique<SipSourceFilter>())
{
}

EngineRequestFilter::~EngineRequestFilter() = default;

void EngineRequestFilter::applySourceFilter()
{
    const QString domain = m_engine.config().RegDomain().trimmed();
    const QString proxy = m_engine.config().ProxyDomain().trimmed();
    const bool wanted = m_engine.config().Security().acceptOnlyFromRegistrar != 0 && !domain.isEmpty() &&
                        !m_engine.config().RegUser().trimmed().isEmpty();
    const QString key = wanted ? domain + QChar(0) + proxy : QString();
    if (key == m_sourceFilterKey)
        return;
    m_sourceFilterKey = key;
    // A new account takes calls from anyone until it is registered, as the phone always did.
    m_sourceFilter->setActive(false);
    m_sourceFilter->setAllowed({});
    if (!wanted)
        return;
    if (!SipSourceFilter::hooked())
        m_engine.notify(
            QStringLiteral("Atenção: este programa não consegue recusar requisições que não vêm do registrador"));
    for (const QString& host : {hostOf(domain), hostOf(proxy)}) {
        if (host.isEmpty())
            continue;
        if (!QHostAddress(host).isNull()) {
            m_sourceFilter->addAllowed({host});
            continue;
        }
        // A name: its addresses as they come (the registration itself waits for the same answer).
        QHostInfo::lookupHost(host, this, [this, key](const QHostInfo& info) {
            if (key != m_sourceFilterKey)
                return;
            QStringList addresses;
            for (const QHostAddress& address : info.addresses())
                addresses.append(address.toString());
            m_sourceFilter->addAllowed(addresses);
        });
    }
}

void EngineRequestFilter::sourceFilterRegistered(bool registered)
{
    m_sourceFilter->setActive(registered && !m_sourceFilterKey.isEmpty());
}

void EngineRequestFilter::reportRefusals()
{
    const auto refusals = m_sourceFilter->takeRefusals();
    if (!refusals.empty()) {
        m_refusedTotal += int(refusals.size());
        m_refusedUnreported += int(refusals.size());
        m_lastRefusal = QStringLiteral("%1 de %2").arg(refusals.back().method, refusals.back().source);
    }
    if (m_refusedUnreported == 0 ||
        (m_lastRefusalReport.isValid() && m_lastRefusalReport.elapsed() < RefusalReportInterval))
        return;
    const QString text =
        m_refusedUnreported == 1
            ? QStringLiteral(
                  "Requisição SIP recusada (403): %1, que não é o registrador nem o proxy (total recusadas: %2)")
                  .arg(m_lastRefusal)
                  .arg(m_refusedTotal)
            : QStringLiteral("Requisições SIP recusadas (403): %1 de endereços que não são o registrador nem o proxy, "
                             "a última %2 (total recusadas: %3)")
                  .arg(m_refusedUnreported)
                  .arg(m_lastRefusal)
                  .arg(m_refusedTotal);
    m_refusedUnreported = 0;
    m_lastRefusalReport.restart();
    m_engine.notify(text);
}
