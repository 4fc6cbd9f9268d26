/*
 * Decides which keys a provisioning server may set and whether a served value is acceptable. The
 * two questions are answered separately: refusedFromServer() looks only at the key, valueProblem()
 * at the value of a key that was let through. Both answer with a reason in Portuguese, or an empty
 * text when there is no objection.
 */
#include "engine/linphone/ProvisionedKeys.h"

#include "engine/IConfig.h"
#include "engine/linphone/SecuritySettings.h"

#include <QList>
#include <QStringList>

#include <limits>

namespace ProvisionedKeys {

bool isProvisioningKey(const QString& key)
{
    return key == QLatin1String("ProvisioningUrl") || key == QLatin1String("ProvisioningHours") ||
           key == QLatin1String("ProvisioningCaFile");
}

// The specific refusals come before the isSetting test, so a password or security key gets its own
// reason whatever the caller passed for isSetting.
QString refusedFromServer(const QString& key, bool isSetting)
{
    // Built once from the entries of a default SecuritySettings, so a key added to entries() is
    // refused here without touching this function.
    static const QStringList security = [] {
        QStringList keys;
        for (const auto& [name, value] : SecuritySettings().entries())
            keys.append(name);
        return keys;
    }();
    // Served to whoever asks and the same for many desks, a password there would be everyone's.
    if (key == QLatin1String("RegPass") || key == QLatin1String("ProxyPass"))
        return QStringLiteral("senhas ficam só no arquivo de cada operador");
    // Whoever took over the server could start programs or send callers' numbers anywhere on every desk.
    if (key == QLatin1String("ScreenPopCommand") || key == QLatin1String("ScreenPopUrl"))
        return QStringLiteral("só o arquivo da máquina ou o do operador pode defini-la");
    // ... or turn off encryption and the certificate check, or open the phone to every caller.
    if (security.contains(key))
        return QStringLiteral("configuração de segurança; só o arquivo da máquina ou o do operador pode defini-la");
    if (isProvisioningKey(key) || key == QLatin1String("Locked"))
        return QStringLiteral("só o arquivo da máquina pode defini-la");
    if (!isSetting)
        return QStringLiteral("não é uma configuração");
    return {};
}

// A key that is in no table or list below is checked for length only, so this does not replace
// refusedFromServer().
QString valueProblem(const QString& key, const QString& value)
{
    struct Range
    {
        const char* name;
        int min;
        int max;
    };
    static const QList<Range> ranges = {
        {"ListenPort", 1, 65535},
        {"AutoAnswerEnabled", 0, 1},
        {"RegExpire", 0, std::numeric_limits<int>::max()},
        {"EchoCancelationEnabled", 0, 1},
        {"NoiseReductionEnabled", 0, 1},
        {"AutoGainControlEnabled", 0, 1},
        {"DoNotDisturb", 0, 1},
        {"ForwardAfterSeconds", 5, 110},
        {"RecordingChannels", 1, 2},
        {"QualityLossPercent", 0, 100},
        {"QualityJitterMs", 0, 60000},
        {"QualityRoundTripMs", 0, 60000},
    };
    for (const Range& range : ranges) {
        if (key != QLatin1String(range.name))
            continue;
        bool ok = false;
        // Blanks around the number are accepted: " 5060 " passes for ListenPort, while "0",
        // "70000" and "50x" are refused.
        const int number = value.trimmed().toInt(&ok);
        if (!ok || number < range.min || number > range.max)
            return QStringLiteral("use um número de %1 a %2").arg(range.min).arg(range.max);
        // A numeric key is settled here, so the text limits below do not apply to it.
        return {};
    }
    const int limit = key == QLatin1String("CodecOrder") ? IConfig::MaxCodecOrderLength : IConfig::MaxTextLength;
    if (value.size() > limit)
        return QStringLiteral("mais de %1 caracteres").arg(limit);
    auto oneOf = [&](const QStringList& choices) {
        // The match is exact apart from surrounding blanks: "busy " passes, "Busy" does not.
        return choices.contains(value.trimmed()) ? QString()
                                                 : QStringLiteral("use %1").arg(choices.join(QStringLiteral(", ")));
    };
    if (key == QLatin1String("ForwardWhen"))
        return oneOf({QStringLiteral("always"), QStringLiteral("busy"), QStringLiteral("noanswer")});
    if (key == QLatin1String("ScreenPopWhen"))
        return oneOf({QStringLiteral("ring"), QStringLiteral("answer")});
    return {};
}

} // namespace ProvisionedKeys
