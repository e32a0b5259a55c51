// SPDX-License-Identifier: MIT
// A keyboard session of the desktop portal's RemoteDesktop interface: the way a Wayland desktop
// lets a program press keys for the whole session, with the user's consent. The session is
// asked for once and then kept; its key presses change the lock state that the whole session
// shares, and with it the lights of every keyboard. The requests that ask for it go through
// portal_request.h.
#pragma once

#include "keyboard/wayland/portal_request.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace glowdance {

class RemoteDesktopPortal {
public:
    struct Settings {
        /// The D-Bus address to reach the portal at; empty for the user's session bus.
        std::string BusAddress;
        /// Where the portal's restore token is kept, where the portal offers one; empty to keep
        /// nothing.
        std::filesystem::path RestoreTokenFile;
        /// Called again and again while the portal's answer is awaited (it may be waiting for a
        /// person), on the thread that made this object only. May be empty.
        std::function<void()> WhileWaiting;
    };

    explicit RemoteDesktopPortal(Settings Options);
    /// Closes the session.
    ~RemoteDesktopPortal();
    RemoteDesktopPortal(const RemoteDesktopPortal&) = delete;
    RemoteDesktopPortal& operator=(const RemoteDesktopPortal&) = delete;

    /// At the first call, connects to the portal and asks it for a session with the keyboard,
    /// which may put a question to the user; later calls only tell how that went. True while the
    /// session is started and has the keyboard. A refusal, a cancelled question or a missing
    /// portal is final for this object: it never asks twice.
    bool EnsureStarted();

    /// Why the portal could not give a keyboard session, as far as can be told without asking
    /// for one (and so without a question to the user); empty when it looks able to. After
    /// EnsureStarted, the outcome of that instead.
    [[nodiscard]] std::string Probe();

    /// Presses or releases the key with this evdev code in the session, if it is started.
    /// Waits for the portal's answer, so that the presses reach the compositor in the order in
    /// which they were made; a failure it answers ends the session.
    void NotifyKeyboardKeycode(std::int32_t EvdevCode, bool Pressed);

    /// Why there is no session, for diagnostics; empty while it is started or not yet asked for.
    [[nodiscard]] const std::string& Failure() const { return failure_; }

    /// The RemoteDesktop version the portal reported; 0 before it was reached.
    [[nodiscard]] std::uint32_t PortalVersion() const { return version_; }

private:
    enum class State { NotAsked, Asking, Started, Failed };

    bool Connect();
    std::string WhyNoKeyboard();
    bool Start();
    bool Fail(std::string Why);
    bool Ask(const char* Method, const std::function<int(sd_bus_message*)>& Leading,
             const std::function<int(sd_bus_message*)>& Options, PortalAnswer& Result);
    bool Broken() const;

    static int OnPortalOwnerChanged(sd_bus_message* Message, void* Data, sd_bus_error* Error);
    static int OnSessionClosed(sd_bus_message* Message, void* Data, sd_bus_error* Error);

    struct BusDeleter {
        void operator()(sd_bus* Bus) const;
    };

    Settings settings_;
    std::thread::id owner_;
    State state_ = State::NotAsked;
    std::string failure_;
    std::uint32_t version_ = 0;
    std::uint32_t requests_ = 0;
    std::string sessionHandle_;
    bool portalGone_ = false;
    bool sessionEnded_ = false;
    std::unique_ptr<sd_bus, BusDeleter> bus_;
    BusSlotPtr ownerWatch_;
    BusSlotPtr closedWatch_;
};

} // namespace glowdance
