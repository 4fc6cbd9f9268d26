#include "app/EngineLoader.h"

#include "core/VontelError.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace {

// The program's own folder, from the kernel: the working folder and argv[0] may be anything.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    const std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.find_last_of('/'));
}

} // namespace

void EngineLoader::load()
{
    m_loaded = true;
    const std::string folder = programFolder();
    // Installed: bin/vontel and the module's folder below the same prefix; in the build folder: the program and
    // the module side by side.
    const std::string candidates[] = {folder + "/../" VONTEL_ENGINE_MODULE_DIR "/" + EngineModuleFileName,
                                      folder + "/" + EngineModuleFileName};
    for (const std::string& path : candidates) {
        if (access(path.c_str(), F_OK) != 0)
            continue;
        // Local: the libraries' symbols stay out of the program's scope. The module's replacements of library
        // functions still win, as the module comes first in its own scope.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            m_error = dlerror();
            return;
        }
        m_entry = reinterpret_cast<EngineModuleEntry>(dlsym(module, EngineModuleEntryName));
        if (!m_entry)
            m_error = path + ": " + EngineModuleEntryName + " não encontrado";
        return;
    }
    m_error = candidates[0] + " não encontrado";
}

KestPhoneFactory EngineLoader::factory(const VontelPaths& paths)
{
    return [this, paths, made = KestPhoneFactory()]() mutable -> std::unique_ptr<IKestPhone> {
        if (!made) {
            if (!m_loaded)
                load();
            if (!m_entry)
                throw VontelError(
                    QStringLiteral("O motor SIP não está disponível: %1").arg(QString::fromLocal8Bit(m_error.c_str())));
            m_entry(paths, made);
        }
        return made();
    };
}
