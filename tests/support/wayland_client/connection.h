// SPDX-License-Identifier: MIT
// A test client's connection to a Wayland compositor: the registry's globals, binding them, and
// dispatching the events as they come.
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace glowdance::wayland_test {

/// A global that the compositor announced.
struct Global {
    std::uint32_t Name = 0;
    std::string Interface;
    std::uint32_t Version = 0;
};

class Connection {
public:
    /// Connects to the compositor listening on `Socket` (a name or an absolute path; empty for
    /// the one named by WAYLAND_DISPLAY) and reads its globals. Throws std::runtime_error when
    /// it cannot.
    explicit Connection(const std::string& Socket = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] wl_display* Display() const { return display_; }

    /// Binds the global `Interface` at `Version` or the compositor's own, whichever is lower,
    /// and tells that version in `Bound`; null when the compositor does not offer it to this
    /// program.
    [[nodiscard]] void* Bind(const wl_interface& Interface, std::uint32_t Version,
                             std::uint32_t* Bound = nullptr) const;
    /// As Bind, but throws std::runtime_error when the global is not offered.
    template <typename Proxy>
    [[nodiscard]] Proxy* Require(const wl_interface& Interface, std::uint32_t Version,
                                 std::uint32_t* Bound = nullptr) const {
        return static_cast<Proxy*>(Required(Interface, Version, Bound));
    }

    /// Sends what is queued and waits until the compositor has handled it; false when the
    /// connection is lost.
    bool Roundtrip() const;

    /// Dispatches the default queue's events as they come, as long as `KeepOn` (asked after each
    /// batch of events, and at least every 100 ms) says so. `Wake`, when given, is a descriptor
    /// made readable to stop it: `KeepOn` is then asked at once. Returns false when the
    /// connection broke.
    bool Dispatch(const std::function<bool()>& KeepOn, int Wake = -1) const;

private:
    [[nodiscard]] void* Required(const wl_interface& Interface, std::uint32_t Version,
                                 std::uint32_t* Bound) const;

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    std::vector<Global> globals_;
};

} // namespace glowdance::wayland_test
