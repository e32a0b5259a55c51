// SPDX-License-Identifier: MIT
#include "keyboard/wayland/toplevel_export.h"

#include "xdg-foreign-unstable-v2-client-protocol.h"

#include <cstring>

namespace glowdance {

bool ToplevelExport::Bind(wl_registry* Registry, std::uint32_t Name, const char* Interface) {
    if (exporter_ != nullptr || std::strcmp(Interface, zxdg_exporter_v2_interface.name) != 0) {
        return false;
    }
    exporter_ = static_cast<zxdg_exporter_v2*>(
        wl_registry_bind(Registry, Name, &zxdg_exporter_v2_interface, 1));
    return true;
}

std::string ToplevelExport::ParentWindow(void* Surface, const std::function<bool()>& Sync) {
    if (Surface == nullptr || exporter_ == nullptr) {
        return {};
    }
    if (exported_ != nullptr && exportedSurface_ == Surface && !handle_.empty()) {
        return "wayland:" + handle_;
    }
    if (exported_ != nullptr) {
        zxdg_exported_v2_destroy(exported_);
    }
    handle_.clear();
    exportedSurface_ = Surface;
    exported_ = zxdg_exporter_v2_export_toplevel(exporter_, static_cast<wl_surface*>(Surface));
    if (exported_ == nullptr) {
        return {};
    }
    static constexpr zxdg_exported_v2_listener Listener{OnHandle};
    zxdg_exported_v2_add_listener(exported_, &Listener, this);
    for (int i = 0; i < 3 && handle_.empty(); ++i) {
        if (!Sync()) {
            return {};
        }
    }
    return handle_.empty() ? std::string() : "wayland:" + handle_;
}

void ToplevelExport::Release() {
    if (exported_ != nullptr) {
        zxdg_exported_v2_destroy(exported_);
        exported_ = nullptr;
    }
    if (exporter_ != nullptr) {
        zxdg_exporter_v2_destroy(exporter_);
        exporter_ = nullptr;
    }
}

void ToplevelExport::OnHandle(void* Data, zxdg_exported_v2*, const char* Handle) {
    static_cast<ToplevelExport*>(Data)->handle_ = Handle != nullptr ? Handle : "";
}

} // namespace glowdance
