/*
 * Supplies a factory that throws VontelError whenever an engine is asked of it.
 */
#include "engine/EngineFactory.h"

#include "app/VontelError.h"

KestPhoneFactory makeKestPhoneFactory(const VontelPaths&)
{
    return []() -> std::unique_ptr<IKestPhone> {
        throw VontelError(QStringLiteral("O motor SIP não está disponível"));
    };
}
