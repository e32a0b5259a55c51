// SPDX-License-Identifier: MIT
#include "window/qt/toolkit_wayland.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

namespace glowdance {

ToolkitWayland ToolkitWaylandConnection() {
    ToolkitWayland wayland;
    // Every flavour of Qt's Wayland platform ("wayland-egl", ...) shares the one display.
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (native != nullptr && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        wayland.Display = native->nativeResourceForIntegration("wl_display");
        wayland.Seat = native->nativeResourceForIntegration("wl_seat");
    }
    return wayland;
}

} // namespace glowdance
