// SPDX-License-Identifier: MIT
// The program's own calls on Qt's Wayland display. They live in a module of their own,
// libglowdance-qt-wayland.so, loaded the first time they are wanted, which is only where Qt runs
// on Wayland: there Qt's Wayland platform has loaded libwayland-client already, and everywhere
// else the program starts without it.
#pragma once

struct wl_display;

namespace glowdance {

struct ToolkitWaylandCalls {
    /// See display_reads.h.
    bool (*SettleDisplayReads)(wl_display* Display, int TimeoutMs);
    /// Whether the compositor offers the global `Interface`: 1 or 0, or -1 where the connection
    /// has failed. Asked on a queue of its own, so that none of the toolkit's events is handled.
    int (*CompositorOffers)(wl_display* Display, const char* Interface);
};

/// The calls, from the module beside the program; null, said once on standard error, when the
/// module cannot be loaded.
const ToolkitWaylandCalls* LoadToolkitWaylandCalls();

/// Whether the compositor offers the global `Interface`; see ToolkitWaylandCalls.
int CompositorOffers(wl_display* Display, const char* Interface);

} // namespace glowdance
