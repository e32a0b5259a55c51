// SPDX-License-Identifier: MIT
// What libglowdance-qt-wayland.so exports, and all it exports (wayland_module.map).
#include "window/qt/display_reads.h"
#include "window/qt/toolkit_wayland_calls.h"

extern "C" __attribute__((visibility("default"))) const glowdance::ToolkitWaylandCalls*
glowdance_qt_wayland_calls() {
    static constexpr glowdance::ToolkitWaylandCalls calls{&glowdance::SettleDisplayReads,
                                                          &glowdance::CompositorOffers};
    return &calls;
}
