// SPDX-License-Identifier: MIT
#include "tests/support/wayland_client/connection.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace glowdance::wayland_test {
namespace {

// Connects a test client to a Wayland compositor, collects the globals it announces and runs the
// event loop. The registry callbacks keep a list of globals up to date whenever events are
// dispatched, and binding looks an interface up in that list. The constructor's roundtrip fills
// the list before anyone can bind.
void OnGlobal(void* Data, wl_registry*, std::uint32_t Name, const char* Interface,
              std::uint32_t Version) {
    static_cast<std::vector<Global>*>(Data)->push_back(Global{Name, Interface, Version});
}

void OnGlobalRemove(void* Data, wl_registry*, std::uint32_t Name) {
    auto& globals = *static_cast<std::vector<Global>*>(Data);
    // The name is the number the compositor gave this global, so another global with the same
    // interface stays in the list.
    std::erase_if(globals, [Name](const Global& G) { return G.Name == Name; });
}

const wl_registry_listener registryListener{.global = OnGlobal, .global_remove = OnGlobalRemove};

} // namespace

Connection::Connection(const std::string& Socket) {
    display_ = wl_display_connect(Socket.empty() ? nullptr : Socket.c_str());
    if (display_ == nullptr) {
        const char* named = std::getenv("WAYLAND_DISPLAY");
        throw std::runtime_error(
            "cannot connect to the Wayland display " +
            (Socket.empty() ? std::string(named != nullptr ? named : "(WAYLAND_DISPLAY is not set)")
                            : Socket));
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registryListener, &globals_);
    if (!Roundtrip()) {
        // The destructor does not run when the constructor throws, so both objects are released
        // here, the registry before its display.
        wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
        throw std::runtime_error("the compositor did not answer");
    }
}

Connection::~Connection() {
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void* Connection::Bind(const wl_interface& Interface, std::uint32_t Version,
                       std::uint32_t* Bound) const {
    for (const Global& global : globals_) {
        if (global.Interface == Interface.name) {
            // Binding above the announced version is a protocol error: asking for 5 where the
            // compositor has 3 binds 3.
            const std::uint32_t version = std::min(Version, global.Version);
            if (Bound != nullptr) {
                *Bound = version;
            }
            return wl_registry_bind(registry_, global.Name, &Interface, version);
        }
    }
    return nullptr;
}

void* Connection::Required(const wl_interface& Interface, std::uint32_t Version,
                           std::uint32_t* Bound) const {
    void* bound = Bind(Interface, Version, Bound);
    if (bound == nullptr) {
        throw std::runtime_error(std::string("the compositor does not offer ") + Interface.name +
                                 " to this program");
    }
    return bound;
}

bool Connection::Roundtrip() const {
    return wl_display_roundtrip(display_) >= 0;
}

bool Connection::Dispatch(const std::function<bool()>& KeepOn, int Wake) const {
    std::array<pollfd, 2> descriptors{
        {{wl_display_get_fd(display_), POLLIN, 0}, {Wake, POLLIN, 0}}};
    const nfds_t count = Wake >= 0 ? 2 : 1;
    while (KeepOn()) {
        // Preparing to read fails while events are still queued; they are dispatched first, so
        // poll cannot sleep on work already received.
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) {
                return false;
            }
        }
        // EAGAIN means that the socket is full; the unsent requests stay buffered for the next
        // round.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            return false;
        }
        // A short timeout: a stop asked for from a signal handler is still seen soon.
        const int ready = poll(descriptors.data(), count, 100);
        if (ready < 0 && errno != EINTR) {
            wl_display_cancel_read(display_);
            return false;
        }
        if (ready > 0 && (descriptors[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            // Reading uses up the prepared read even when it fails, so this branch must not cancel
            // it. The other ways out of the wait must, since each successful prepare needs one
            // read or cancel.
            if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
                return false;
            }
        } else {
            // A timeout, a signal or a readable Wake alone ends up here, and KeepOn is asked
            // again. Wake is not drained, so it stays readable.
            wl_display_cancel_read(display_);
        }
    }
    return true;
}

} // namespace glowdance::wayland_test
