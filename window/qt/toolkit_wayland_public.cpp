// SPDX-License-Identifier: MIT
#include "window/qt/toolkit_wayland.h"

#include <QGuiApplication>

namespace glowdance {

ToolkitWayland ToolkitWaylandConnection() {
    ToolkitWayland wayland;
    // Null unless the application runs on Qt's Wayland platform.
    if (const auto* native = qGuiApp != nullptr
                                 ? qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>()
                                 : nullptr) {
        wayland.Display = native->display();
        wayland.Seat = native->seat();
    }
    return wayland;
}

} // namespace glowdance
