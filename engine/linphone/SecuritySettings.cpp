/*
 * Reads and lists the security keys of the configuration file. assign() takes one key at a time,
 * finds the field it belongs to and stores the value only if it passes that field's check;
 * entries() gives the fields back as text. The key names in the two must agree, or a stored
 * setting would not be read again.
 */
#include "engine/linphone/SecuritySettings.h"

namespace {

// The value as spelled in `choices` (matched without regard to case), or empty when it is none of them.
QString choice(const QString& value, const QStringList& choices)
{
    for (const QString& c : choices) {
        if (value.trimmed().compare(c, Qt::CaseInsensitive) == 0)
            return c;
    }
    return QString();
}

} // namespace

bool SecuritySettings::assign(const QString& key, const QString& value, QStringList* notices)
{
    // A refused value leaves the field as it was and gives false, the same result as an unknown
    // key; only the notice tells them apart. A null notices drops the message.
    auto refuse = [&](const QString& why) {
        if (notices)
            notices->append(QStringLiteral("Configuração %1 ignorada: %2").arg(key, why));
        return false;
    };
    auto pick = [&](QString* target, const QStringList& choices) {
        const QString picked = choice(value, choices);
        if (picked.isEmpty())
            return refuse(QStringLiteral("use %1").arg(choices.join(QStringLiteral(", "))));
        *target = picked;
        return true;
    };
    auto number = [&](int* target, int min, int max) {
        bool ok = false;
        const int parsed = value.trimmed().toInt(&ok);
        if (!ok || parsed < min || parsed > max)
            return refuse(QStringLiteral("use um número de %1 a %2").arg(min).arg(max));
        *target = parsed;
        return true;
    };
    auto path = [&](QString* target) {
        // The length is measured before trimming. An empty value is accepted, and whether the file
        // exists is not checked here.
        if (value.size() > 255)
            return refuse(QStringLiteral("mais de 255 caracteres"));
        *target = value.trimmed();
        return true;
    };
    if (key == QLatin1String("SipTransport"))
        return pick(&sipTransport, {QStringLiteral("UDP"), QStringLiteral("TCP"), QStringLiteral("TLS")});
    if (key == QLatin1String("SipTransportPort"))
        return number(&sipTransportPort, 0, 65535);
    if (key == QLatin1String("MediaEncryption"))
        return pick(&mediaEncryption,
                    {QStringLiteral("None"), QStringLiteral("SRTP"), QStringLiteral("DTLS"), QStringLiteral("ZRTP")});
    if (key == QLatin1String("MediaEncryptionMandatory"))
        return number(&mediaEncryptionMandatory, 0, 1);
    if (key == QLatin1String("TlsCaFile"))
        return path(&tlsCaFile);
    if (key == QLatin1String("TlsVerifyServer"))
        return number(&tlsVerifyServer, 0, 1);
    if (key == QLatin1String("AcceptOnlyFromRegistrar"))
        return number(&acceptOnlyFromRegistrar, 0, 1);
    return false;
}

// ProvisionedKeys takes its list of security keys from these names, so a key left out here would
// no longer be refused there as a security setting.
QList<QPair<QString, QString>> SecuritySettings::entries() const
{
    return {
        {QStringLiteral("SipTransport"), sipTransport},
        {QStringLiteral("SipTransportPort"), QString::number(sipTransportPort)},
        {QStringLiteral("MediaEncryption"), mediaEncryption},
        {QStringLiteral("MediaEncryptionMandatory"), QString::number(mediaEncryptionMandatory)},
        {QStringLiteral("TlsCaFile"), tlsCaFile},
        {QStringLiteral("TlsVerifyServer"), QString::number(tlsVerifyServer)},
        {QStringLiteral("AcceptOnlyFromRegistrar"), QString::number(acceptOnlyFromRegistrar)},
    };
}
