/*
 * Each call of the returned function builds a new TCKestPhone from its own copy of the paths; a
 * VontelError passes through unchanged, while other standard exceptions become one with a
 * Portuguese message.
 */
#include "engine/linphone/EngineFactory.h"

#include "core/VontelError.h"
#include "engine/linphone/TCKestPhone.h"

KestPhoneFactory makeKestPhoneFactory(const VontelPaths& paths)
{
    return [paths]() -> std::unique_ptr<IKestPhone> {
        TCKestPhoneOptions options;
        options.stateFolder = paths.engineStateFolder();
        try {
            return std::make_unique<TCKestPhone>(options);
        } catch (const VontelError&) {
            throw;
        } catch (const std::exception& error) {
            throw VontelError(QStringLiteral("O motor SIP não está disponível: %1").arg(QString::fromLocal8Bit(error.what())));
        }
    };
}
