// SPDX-License-Identifier: MIT
// The handle under which a compositor lets other programs, such as the portal's dialog, refer to
// one of our windows (xdg-foreign's exporter), so that the question belongs to it. Compositors
// offer the protocol's second version, its first (mutter 43) or both; the second is used where
// it is offered.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <string>

struct zxdg_exporter_v1;
struct zxdg_exported_v1;
struct zxdg_exporter_v2;
struct zxdg_exported_v2;

namespace glowdance {

class ToplevelExport {
public:
    ToplevelExport() = default;
    ~ToplevelExport() { Release(); }
    ToplevelExport(const ToplevelExport&) = delete;
    ToplevelExport& operator=(const ToplevelExport&) = delete;

    /// Binds the exporter when the global `Interface` is one (of either version); true when it
    /// was.
    bool Bind(wl_registry* Registry, std::uint32_t Name, const char* Interface);

    /// "wayland:HANDLE" for the toplevel of `Surface`, exported at the first call for it; empty
    /// where there is no surface, no exporter or no handle. `Sync` makes one round trip on the
    /// queue the exporter was bound on and tells whether the display still serves.
    std::string ParentWindow(void* Surface, const std::function<bool()>& Sync);

    /// The version of xdg-foreign that exports: 2, 1, or 0 where the compositor offers neither.
    [[nodiscard]] int Version() const;

    /// Destroys what was exported and the exporters, before their queue goes.
    void Release();

private:
    void DropExported();
    static void OnHandleV1(void* Data, zxdg_exported_v1*, const char* Handle);
    static void OnHandleV2(void* Data, zxdg_exported_v2*, const char* Handle);

    zxdg_exporter_v1* exporterV1_ = nullptr;
    zxdg_exported_v1* exportedV1_ = nullptr;
    zxdg_exporter_v2* exporterV2_ = nullptr;
    zxdg_exported_v2* exportedV2_ = nullptr;
    void* exportedSurface_ = nullptr;
    std::string handle_;
};

} // namespace glowdance
