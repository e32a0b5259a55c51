// SPDX-License-Identifier: MIT
// The handle under which a compositor lets other programs, such as the portal's dialog, refer to
// one of our windows (xdg-foreign-unstable-v2's exporter), so that the question belongs to it.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <string>

struct zxdg_exporter_v2;
struct zxdg_exported_v2;

namespace glowdance {

class ToplevelExport {
public:
    ToplevelExport() = default;
    ~ToplevelExport() { Release(); }
    ToplevelExport(const ToplevelExport&) = delete;
    ToplevelExport& operator=(const ToplevelExport&) = delete;

    /// Binds the exporter when the global `Interface` is it; true when it was.
    bool Bind(wl_registry* Registry, std::uint32_t Name, const char* Interface);

    /// "wayland:HANDLE" for the toplevel of `Surface`, exported at the first call for it; empty
    /// where there is no surface, no exporter or no handle. `Sync` makes one round trip on the
    /// queue the exporter was bound on and tells whether the display still serves.
    std::string ParentWindow(void* Surface, const std::function<bool()>& Sync);

    /// Destroys what was exported and the exporter, before their queue goes.
    void Release();

private:
    static void OnHandle(void* Data, zxdg_exported_v2*, const char* Handle);

    zxdg_exporter_v2* exporter_ = nullptr;
    zxdg_exported_v2* exported_ = nullptr;
    void* exportedSurface_ = nullptr;
    std::string handle_;
};

} // namespace glowdance
