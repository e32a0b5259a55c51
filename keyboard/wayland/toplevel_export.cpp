// SPDX-License-Identifier: MIT
#include "keyboard/wayland/toplevel_export.h"

#include "xdg-foreign-unstable-v1-client-protocol.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"

#include <cstring>

namespace glowdance {

// True also for a version that is already bound: the global is an exporter either way, and the
// caller then looks no further at it. Both versions may end up bound.
bool ToplevelExport::Bind(wl_registry* Registry, std::uint32_t Name, const char* Interface) {
    if (std::strcmp(Interface, zxdg_exporter_v2_interface.name) == 0) {
        if (exporterV2_ == nullptr) {
            exporterV2_ = static_cast<zxdg_exporter_v2*>(
                wl_registry_bind(Registry, Name, &zxdg_exporter_v2_interface, 1));
        }
        return true;
    }
    if (std::strcmp(Interface, zxdg_exporter_v1_interface.name) == 0) {
        if (exporterV1_ == nullptr) {
            exporterV1_ = static_cast<zxdg_exporter_v1*>(
                wl_registry_bind(Registry, Name, &zxdg_exporter_v1_interface, 1));
        }
        return true;
    }
    return false;
}

int ToplevelExport::Version() const {
    if (exporterV2_ != nullptr) {
        return 2;
    }
    return exporterV1_ != nullptr ? 1 : 0;
}

std::string ToplevelExport::ParentWindow(void* Surface, const std::function<bool()>& Sync) {
    if (Surface == nullptr || Version() == 0) {
        return {};
    }
    // The surface alone is not enough: an earlier call may have exported it and got no handle, and
    // then the export is made anew.
    if (exportedSurface_ == Surface && !handle_.empty()) {
        return "wayland:" + handle_;
    }
    // Clears the old handle too, or the loop below would end at once and return the previous
    // surface's.
    DropExported();
    auto* toplevel = static_cast<wl_surface*>(Surface);
    if (exporterV2_ != nullptr) {
        exportedV2_ = zxdg_exporter_v2_export_toplevel(exporterV2_, toplevel);
        if (exportedV2_ == nullptr) {
            return {};
        }
        // Static because libwayland keeps the pointer to the listener, not a copy.
        static constexpr zxdg_exported_v2_listener Listener{OnHandleV2};
        zxdg_exported_v2_add_listener(exportedV2_, &Listener, this);
    } else {
        // Version 1 exports any xdg surface; the window's is its toplevel.
        exportedV1_ = zxdg_exporter_v1_export(exporterV1_, toplevel);
        if (exportedV1_ == nullptr) {
            return {};
        }
        static constexpr zxdg_exported_v1_listener Listener{OnHandleV1};
        zxdg_exported_v1_add_listener(exportedV1_, &Listener, this);
    }
    exportedSurface_ = Surface;
    // The handle arrives as an event while Sync dispatches the queue, which the exported object
    // inherits from its exporter. The loop ends at the first handle, or after three round trips
    // without one.
    for (int i = 0; i < 3 && handle_.empty(); ++i) {
        if (!Sync()) {
            return {};
        }
    }
    return handle_.empty() ? std::string() : "wayland:" + handle_;
}

// Destroying an exported object makes its handle invalid for other programs, so it is kept until
// another surface is exported or Release runs.
void ToplevelExport::DropExported() {
    if (exportedV2_ != nullptr) {
        zxdg_exported_v2_destroy(exportedV2_);
        exportedV2_ = nullptr;
    }
    if (exportedV1_ != nullptr) {
        zxdg_exported_v1_destroy(exportedV1_);
        exportedV1_ = nullptr;
    }
    handle_.clear();
    exportedSurface_ = nullptr;
}

// May run twice, as when the destructor follows an explicit call: each pointer is null after its
// object is destroyed.
void ToplevelExport::Release() {
    DropExported();
    if (exporterV2_ != nullptr) {
        zxdg_exporter_v2_destroy(exporterV2_);
        exporterV2_ = nullptr;
    }
    if (exporterV1_ != nullptr) {
        zxdg_exporter_v1_destroy(exporterV1_);
        exporterV1_ = nullptr;
    }
}

// Copies the handle, since the event's string lasts only as long as this call.
void ToplevelExport::OnHandleV1(void* Data, zxdg_exported_v1*, const char* Handle) {
    static_cast<ToplevelExport*>(Data)->handle_ = Handle != nullptr ? Handle : "";
}

void ToplevelExport::OnHandleV2(void* Data, zxdg_exported_v2*, const char* Handle) {
    static_cast<ToplevelExport*>(Data)->handle_ = Handle != nullptr ? Handle : "";
}

} // namespace glowdance
