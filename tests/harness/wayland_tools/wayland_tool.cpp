// SPDX-License-Identifier: MIT
#include "tests/harness/wayland_tools/wayland_tool.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace glowdance::wayland_test {
namespace {

// Run tests this before each pass, and again after its loop to tell a stop from a broken
// connection.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int) {
    stopRequested = 1;
}

const auto start = std::chrono::steady_clock::now();

// Data is the connection's globals_ vector. Global keeps the interface name as its own string,
// since the argument lasts only for the callback.
void OnGlobal(void* Data, wl_registry*, std::uint32_t Name, const char* Interface,
              std::uint32_t Version) {
    static_cast<std::vector<Global>*>(Data)->push_back(Global{Name, Interface, Version});
}

// A removal carries only the numeric name, which is unique per global, whereas several globals may
// share an interface.
void OnGlobalRemove(void* Data, wl_registry*, std::uint32_t Name) {
    auto& globals = *static_cast<std::vector<Global>*>(Data);
    std::erase_if(globals, [Name](const Global& G) { return G.Name == Name; });
}

// libwayland keeps the pointer to this table rather than a copy, so it has to outlive the
// registry.
const wl_registry_listener registryListener{.global = OnGlobal, .global_remove = OnGlobalRemove};

} // namespace

Connection::Connection(std::string_view Program) : program_(Program) {
    display_ = wl_display_connect(nullptr);
    if (display_ == nullptr) {
        std::fprintf(stderr, "%s: cannot connect to the Wayland display %s\n", program_.c_str(),
                     std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY")
                                                    : "(WAYLAND_DISPLAY is not set)");
        std::exit(1);
    }
    registry_ = wl_display_get_registry(display_);
    // The listener must be in place before the round trip, whose dispatch fills globals_; Bind has
    // nothing to search until then.
    wl_registry_add_listener(registry_, &registryListener, &globals_);
    if (!Roundtrip()) {
        std::fprintf(stderr, "%s: the compositor did not answer\n", program_.c_str());
        std::exit(1);
    }
}

Connection::~Connection() {
    // The registry is a proxy of this display, so it goes before the disconnect.
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void* Connection::Bind(const wl_interface& Interface, std::uint32_t Version,
                       std::uint32_t* Bound) const {
    for (const Global& global : globals_) {
        if (global.Interface == Interface.name) {
            // Binding above the announced version is a protocol error: a request for 4 where the
            // compositor offers 2 binds 2. The first matching global wins, and Bound stays
            // untouched when none matches.
            const std::uint32_t version = std::min(Version, global.Version);
            if (Bound != nullptr) {
                *Bound = version;
            }
            return wl_registry_bind(registry_, global.Name, &Interface, version);
        }
    }
    return nullptr;
}

bool Connection::Roundtrip() const {
    return wl_display_roundtrip(display_) >= 0;
}

int Connection::Run(const std::function<bool()>& Idle) const {
    pollfd descriptor{wl_display_get_fd(display_), POLLIN, 0};
    while (!stopRequested) {
        // Idle also runs before the first wait and after each timeout, so it is asked even when no
        // events come.
        if (Idle && !Idle()) {
            return 0;
        }
        // prepare_read fails while events are still queued, so they are dispatched first. Once it
        // succeeds, it must be paired with a read or a cancel.
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0) {
                break;
            }
        }
        // EAGAIN only means that the socket is full for now; the rest stays queued for the next
        // pass.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            break;
        }
        // A short timeout: a signal that comes just before poll() is still seen soon.
        const int ready = poll(&descriptor, 1, 100);
        // Nothing to read: the announced read is withdrawn, and a timeout or an interrupting
        // signal goes back to the stop test.
        if (ready <= 0) {
            wl_display_cancel_read(display_);
            if (ready == 0 || errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, "%s: %s\n", program_.c_str(), std::strerror(errno));
            return 1;
        }
        // read_events ends the announced read itself and only queues the events; dispatch_pending
        // then calls their handlers.
        if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) {
            break;
        }
    }
    // Both a stop and a break lead here. A stop whose last round trip fails falls through to the
    // error and returns 1.
    if (stopRequested) {
        // Whatever the compositor sent before the stop is still reported.
        if (Roundtrip()) {
            return 0;
        }
    }
    std::fprintf(stderr, "%s: lost the connection to the compositor\n", program_.c_str());
    return 1;
}

std::uint64_t ElapsedMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
}

void PrintLine(const std::string& Line) {
    std::fputs(Line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void StopOnSignals() {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
}

} // namespace glowdance::wayland_test
