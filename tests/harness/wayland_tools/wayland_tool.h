// SPDX-License-Identifier: MIT
// What the Wayland test programs share: the connection, the registry, the event loop that ends
// on SIGINT or SIGTERM, and the clock of their records.
#pragma once

#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace glowdance::wayland_test {

/// A global that the compositor announced.
struct Global {
    std::uint32_t Name = 0;
    std::string Interface;
    std::uint32_t Version = 0;
};

/// The connection to the compositor named by WAYLAND_DISPLAY, and the globals it offers.
class Connection {
public:
    /// Connects and reads the globals; prints why to stderr and exits with 1 when it cannot.
    explicit Connection(std::string_view Program);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] wl_display* Display() const { return display_; }

    /// Binds the global `Interface` at `Version` or the compositor's own, whichever is lower;
    /// null when the compositor does not offer it to this program.
    [[nodiscard]] void* Bind(const wl_interface& Interface, std::uint32_t Version,
                             std::uint32_t* Bound = nullptr) const;

    /// Sends what is queued and waits until the compositor has handled it; false when the
    /// connection is lost.
    bool Roundtrip() const;

    /// Dispatches events as they come until a stop signal arrives, the connection breaks or
    /// `Idle` (called after each batch of events, may be empty) returns false. Returns the exit
    /// status: 0 after a stop signal or `Idle`, 1 after a lost connection.
    int Run(const std::function<bool()>& Idle = {}) const;

private:
    std::string program_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    std::vector<Global> globals_;
};

/// Milliseconds since the program started, on the monotonic clock.
[[nodiscard]] std::uint64_t ElapsedMs();

/// Prints a line and flushes it, for a reader that follows the record as it is written.
void PrintLine(const std::string& Line);

/// Makes SIGINT and SIGTERM end Connection::Run.
void StopOnSignals();

} // namespace glowdance::wayland_test
