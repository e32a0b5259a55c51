// SPDX-License-Identifier: MIT
#include "window/qt/toolkit_wayland_calls.h"

#include <wayland-client.h>

#include <cstdint>
#include <cstring>

namespace glowdance {
namespace {

// Asks a Wayland compositor whether it announces an interface, through one registry round trip on
// a queue of its own: 1 for yes, 0 for no, -1 when the round trip fails.
struct WantedGlobal {
    const char* Interface;
    bool Offered = false;
};

void AnnouncedGlobal(void* data, wl_registry*, std::uint32_t, const char* interface,
                     std::uint32_t) {
    auto* wanted = static_cast<WantedGlobal*>(data);
    if (std::strcmp(interface, wanted->Interface) == 0) {
        wanted->Offered = true;
    }
}

// Does nothing, but must exist: libwayland aborts on an event whose listener entry is null.
void RemovedGlobal(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener RegistryListener = {AnnouncedGlobal, RemovedGlobal};

} // namespace

int CompositorOffers(wl_display* Display, const char* Interface) {
    wl_event_queue* queue = wl_display_create_queue(Display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(Display));
    // Must precede the registry request: the registry inherits the wrapper's queue, so its
    // announcements are dispatched by the round trip below.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    WantedGlobal wanted{Interface};
    wl_registry_add_listener(registry, &RegistryListener, &wanted);
    const bool answered = wl_display_roundtrip_queue(Display, queue) >= 0;
    // The registry goes before the queue it is attached to.
    wl_registry_destroy(registry);
    wl_event_queue_destroy(queue);
    if (!answered) {
        return -1;
    }
    return wanted.Offered ? 1 : 0;
}

} // namespace glowdance
