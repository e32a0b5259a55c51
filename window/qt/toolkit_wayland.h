// SPDX-License-Identifier: MIT
// The toolkit's own Wayland connection, which the Wayland keyboard backend shares: Qt 6.5 and
// later tell it through a public native interface, older ones only through the private platform
// interface. The build compiles the one source that its Qt has.
#pragma once

namespace glowdance {

struct ToolkitWayland {
    void* Display = nullptr; // wl_display
    void* Seat = nullptr;    // wl_seat, the toolkit's first
};

/// The display and seat of the running application's Wayland platform; both null on any other.
ToolkitWayland ToolkitWaylandConnection();

} // namespace glowdance
