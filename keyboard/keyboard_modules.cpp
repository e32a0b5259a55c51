// SPDX-License-Identifier: MIT
#include "keyboard/keyboard_modules.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace glowdance {
namespace {

// What each module exports, and all it exports: the factory of its backend, handing over a
// backend created with new (or null).
using ModuleFactory = KeyboardBackend* (*)(const KeyboardSession*);
constexpr const char* FactorySymbol = "glowdance_keyboard_backend_create";

// The modules lie beside the library's own file (its links followed) wherever it was installed
// or moved to, never where the environment says, so that nothing outside the program can
// choose the code it runs.
std::string ModuleFolder() {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&CreateKeyboardBackendFromModule), &self) == 0 ||
        self.dli_fname == nullptr) {
        return {};
    }
    char* resolved = realpath(self.dli_fname, nullptr);
    if (resolved == nullptr) {
        return {};
    }
    const std::string library = resolved;
    std::free(resolved);
    const std::size_t slash = library.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return library.substr(0, slash) + "/" GLOWDANCE_KEYBOARD_MODULE_FOLDER;
}

struct LoadedModule {
    ModuleFactory Create = nullptr;
    std::string Problem;
};

const LoadedModule& Load(const std::string& Module) {
    static std::mutex guard;
    static std::map<std::string, LoadedModule> loaded;
    const std::lock_guard lock(guard);
    if (const auto found = loaded.find(Module); found != loaded.end()) {
        return found->second;
    }
    LoadedModule& module = loaded[Module];
    const std::string folder = ModuleFolder();
    if (folder.empty()) {
        module.Problem = "the keyboard library cannot tell where it lies";
        return module;
    }
    const std::string path = folder + "/libglowdance-keyboard-" + Module + ".so";
    // Kept open for good: the backends it creates, and the threads of their libraries, may
    // outlive any one use of it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        module.Problem = why != nullptr ? why : "cannot open " + path;
        return module;
    }
    void* factory = dlsym(handle, FactorySymbol);
    if (factory == nullptr) {
        module.Problem = path + " has no keyboard backend";
        return module;
    }
    module.Create = reinterpret_cast<ModuleFactory>(factory);
    return module;
}

} // namespace

std::unique_ptr<KeyboardBackend> CreateKeyboardBackendFromModule(const std::string& Module,
                                                                 const KeyboardSession& Session) {
    const LoadedModule& module = Load(Module);
    if (module.Create == nullptr) {
        return CreateUnavailableKeyboardBackend("the keyboard backend \"" + Module +
                                                "\" cannot be loaded: " + module.Problem);
    }
    return std::unique_ptr<KeyboardBackend>(module.Create(&Session));
}

} // namespace glowdance
