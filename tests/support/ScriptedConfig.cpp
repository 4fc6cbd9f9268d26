/*
 * Fakes the state-changing half of a configuration. Each call is logged first, so a Store that
 * then throws still shows up in the log.
 */
#include "tests/support/ScriptedConfig.h"

#include "core/VontelError.h"

int ScriptedConfig::Load(const QString& fileName)
{
    m_log->append(QStringLiteral("Config.Load(%1)").arg(fileName));
    return loadResult;
}

void ScriptedConfig::Store(const QString& fileName)
{
    m_log->append(QStringLiteral("Config.Store(%1)").arg(fileName));
    if (failStore)
        throw VontelError(QStringLiteral("Não foi possível gravar a configuração"));
}

// Rebuilds both codec lists together. Names in the order that are known come first and selected;
// the rest follow unselected in their old order. With A, B, C known, "C|X|A|C" gives C, A, B with
// flags 1, 1, 0: X is unknown and the second C a repeat.
void ScriptedConfig::SetCodecOrder(const QString& order, int reserved)
{
    m_log->append(QStringLiteral("Config.SetCodecOrder(%1,%2)").arg(order).arg(reserved));
    QStringList ordered;
    QList<int> selected;
    for (const QString& name : order.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (codecs.contains(name) && !ordered.contains(name)) {
            ordered.append(name);
            selected.append(1);
        }
    }
    for (const QString& name : std::as_const(codecs)) {
        if (!ordered.contains(name)) {
            ordered.append(name);
            selected.append(0);
        }
    }
    codecs = ordered;
    codecSelected = selected;
}

void ScriptedConfig::setValue(const char* name, const QVariant& value)
{
    m_log->append(QStringLiteral("Config.Set%1(%2)").arg(QLatin1String(name), value.toString()));
    values.insert(QLatin1String(name), value);
}
