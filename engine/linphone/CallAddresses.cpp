#include "engine/linphone/CallAddresses.h"

#include <linphone++/linphone.hh>

namespace {

// What an incoming call's From and To may carry. Real caller names and addresses are far shorter; longer ones
// only come from broken or hostile senders, and are refused rather than shown.
constexpr int MaxIncomingDisplayName = 256;
constexpr int MaxIncomingUri = 512;
// What the engine reports of an address at most.
constexpr int MaxReportedDisplayName = 128;
constexpr int MaxReportedUri = 512;

QString capped(const QString& text, int limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit - 1) + QChar(0x2026);
}

// Which header of an incoming call is too long to be taken, or nothing.
const char* overlongHeader(const std::shared_ptr<linphone::Call>& call)
{
    const std::pair<const char*, std::shared_ptr<const linphone::Address>> headers[] = {
        {"From", call->getRemoteAddress()}, {"To", call->getToAddress()}};
    for (const auto& [name, address] : headers) {
        if (!address)
            continue;
        if (QString::fromStdString(address->getDisplayName()).size() > MaxIncomingDisplayName ||
            address->asStringUriOnly().size() > size_t(MaxIncomingUri))
            return name;
    }
    return nullptr;
}

} // namespace

QString CallAddresses::reportedUri(const std::shared_ptr<const linphone::Address>& address)
{
    if (!address)
        return QString();
    return capped(QString::fromStdString(address->asStringUriOnly()), MaxReportedUri);
}

QString CallAddresses::reportedAddress(const std::shared_ptr<const linphone::Address>& address)
{
    if (!address)
        return QString();
    const QString uri = reportedUri(address);
    QString name;
    for (const QChar c : QString::fromStdString(address->getDisplayName())) {
        if (c.unicode() >= 0x20 && c != QLatin1Char('"') && c != QLatin1Char('\\') && c != QChar(0x7f))
            name += c;
    }
    name = capped(name.trimmed(), MaxReportedDisplayName);
    return name.isEmpty() ? uri : QStringLiteral("\"%1\" <%2>").arg(name, uri);
}

QString CallAddresses::refuseOverlong(const std::shared_ptr<linphone::Call>& call)
{
    const char* header = overlongHeader(call);
    if (!header)
        return QString();
    const QString why = QStringLiteral("%1 header too long").arg(QLatin1String(header));
    auto info = linphone::Factory::get()->createErrorInfo();
    info->set("SIP", linphone::Reason::Unknown, 400, why.toStdString(), "");
    auto cause = linphone::Factory::get()->createErrorInfo();
    cause->set("SIP", linphone::Reason::Unknown, 400, why.toStdString(), "");
    info->setSubErrorInfo(cause);
    call->declineWithErrorInfo(info);
    return why;
}
