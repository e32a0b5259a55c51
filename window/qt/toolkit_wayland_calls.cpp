// SPDX-License-Identifier: MIT
#include "window/qt/toolkit_wayland_calls.h"

#include "window/qt/display_reads.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

// Defined where a program links the calls themselves, as the tests do; the program loads them.
extern "C" const glowdance::ToolkitWaylandCalls* glowdance_qt_wayland_calls() __attribute__((weak));

namespace glowdance {
namespace {

// Far above a round trip's time (well under a millisecond), so that only a compositor that no
// longer answers waits this long.
constexpr int SettleTimeoutMs = 1000;

using CallsOfModule = const ToolkitWaylandCalls* (*)();

const ToolkitWaylandCalls* Load() {
    if (glowdance_qt_wayland_calls != nullptr) {
        return glowdance_qt_wayland_calls();
    }
    // Beside the program's own file wherever it was installed, never where the environment or
    // the working folder says, so that nothing outside the program chooses the code it runs.
    char* program = realpath("/proc/self/exe", nullptr);
    std::string path = program != nullptr ? program : "";
    std::free(program);
    const std::size_t slash = path.rfind('/');
    const char* why = "the program cannot tell where it lies";
    void* calls = nullptr;
    if (!path.empty() && path.front() == '/' && slash != std::string::npos) {
        path = path.substr(0, slash) + "/" GLOWDANCE_PROGRAM_MODULE_FOLDER
                                       "/libglowdance-qt-wayland.so";
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        calls = module == nullptr ? nullptr : dlsym(module, "glowdance_qt_wayland_calls");
        why = dlerror();
    }
    if (calls == nullptr) {
        // Without them the toolkit draws the window's frame, and the end may wait on a display
        // read left open.
        std::fprintf(stderr, "glowdance: the program's Wayland module cannot be loaded: %s\n",
                     why != nullptr ? why : "no calls in it");
        return nullptr;
    }
    // Kept open for good, as the toolkit's display is used till the end.
    return reinterpret_cast<CallsOfModule>(calls)();
}

} // namespace

const ToolkitWaylandCalls* LoadToolkitWaylandCalls() {
    static const ToolkitWaylandCalls* const calls = Load();
    return calls;
}

void SettleToolkitDisplayReads() {
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return;
    }
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display =
        native == nullptr
            ? nullptr
            : static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"));
    const ToolkitWaylandCalls* wayland = LoadToolkitWaylandCalls();
    if (display != nullptr && wayland != nullptr) {
        wayland->SettleDisplayReads(display, SettleTimeoutMs);
    }
}

} // namespace glowdance
