#include "engine/EngineModule.h"
#include "engine/linphone/EngineFactory.h"

// Exported by the module; the rest of the module is reached only through the engine this factory makes.
extern "C" __attribute__((visibility("default"))) void vontelEngineFactory(const VontelPaths& paths,
                                                                           KestPhoneFactory& factory)
{
    factory = makeKestPhoneFactory(paths);
}
