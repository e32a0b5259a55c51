// SPDX-License-Identifier: MIT
// A keyboard session of the desktop portal's RemoteDesktop interface: the way a Wayland desktop
// lets a program press keys for the whole session, with the user's consent. The session is
// asked for once and then kept; its key presses change the lock state that the whole session
// shares, and with it the lights of every keyboard. The requests that ask for it go through
// portal_request.h.
#pragma once

#include "keyboard/wayland/portal_request.h"

#include <systemd/sd-bus.h>

#include <atomic>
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
        /// The window that the question belongs to, as portals name windows ("wayland:HANDLE",
        /// "x11:XID"), asked for when the question is put; empty, or returning empty, for none.
        std::function<std::string()> ParentWindow = {};
        /// The program's application id, told to the portal's host registry where the portal
        /// has one, so that the question can name the program; empty to tell nothing.
        std::string AppId = {};
    };

    explicit RemoteDesktopPortal(Settings Options);
    /// Closes the session.
    ~RemoteDesktopPortal();
    RemoteDesktopPortal(const RemoteDesktopPortal&) = delete;
    RemoteDesktopPortal& operator=(const RemoteDesktopPortal&) = delete;

    /// At the first call, connects to the portal and asks it for a session with the keyboard,
    /// which may put a question to the user; later calls only tell how that went, except after a
    /// session was lost (see Lost), when the next call asks for a new one. True while the session
    /// is started and has the keyboard. A refusal, a cancelled question, a withdrawn one or a
    /// missing portal is final for this object: it never asks twice.
    bool EnsureStarted();

    /// True while the session is started and nothing has shown it lost; asks for nothing.
    bool Started();

    /// Why the session that was started is lost: the portal closed it, the portal left the bus,
    /// a key press was answered with an error, or Abandon was called. Empty while it is not
    /// lost; the next EnsureStarted asks for a new one.
    [[nodiscard]] std::string Lost();

    /// Gives the started session up as lost, for a reason the caller found (the compositor did
    /// not follow its presses, say); it is closed, and presses go nowhere from now on.
    void Abandon(std::string Why);

    /// Takes back the question that EnsureStarted is waiting for, from the waiting callback:
    /// the request is closed, then the session, and EnsureStarted returns false. Does nothing
    /// when no answer is awaited.
    void Withdraw();

    /// Why the portal could not give a keyboard session, as far as can be told without putting
    /// a question to the user: the interface, its device types, and a session created and closed
    /// again. Empty when it looks able to. After EnsureStarted, the outcome of that instead.
    [[nodiscard]] std::string Probe();

    /// Presses or releases the key with this evdev code in the session, if it is started.
    /// Waits for the portal's answer, so that the presses reach the compositor in the order in
    /// which they were made; a failure it answers makes the session lost.
    void NotifyKeyboardKeycode(std::int32_t EvdevCode, bool Pressed);

    /// Asks the started session for a connection to the compositor's EIS server, where the
    /// portal has one (RemoteDesktop version 2): a socket the caller owns, or -1 with the reason
    /// in `Why`. A session that has one takes no NotifyKeyboardKeycode any more, and may be asked
    /// once only.
    [[nodiscard]] int ConnectToEis(std::string& Why);

    /// How many sessions were started in this object's life, so that a caller can tell a new
    /// one from the one it had.
    [[nodiscard]] std::uint32_t SessionsStarted() const { return started_; }

    /// Why there is no session, for diagnostics; empty while it is started or not yet asked for.
    [[nodiscard]] const std::string& Failure() const { return failure_; }

    /// The last thing that went wrong in this object's life, in one line (what the portal
    /// answered, or which call failed); empty while nothing has.
    [[nodiscard]] const std::string& LastProblem() const { return lastProblem_; }

    /// The RemoteDesktop version the portal reported; 0 before it was reached.
    [[nodiscard]] std::uint32_t PortalVersion() const { return version_; }

private:
    enum class State { NotAsked, Asking, Started, Lost, Failed };

    bool Connect();
    void WatchPortal();
    void LearnPortalOwner();
    std::string PortalOwner();
    void RegisterApp();
    std::string WhyNoKeyboard();
    bool Start();
    bool Fail(std::string Why);
    void Lose(std::string Why);
    void CloseSession();
    void Forget();
    bool Ask(const char* Method, const std::function<int(sd_bus_message*)>& Leading,
             const std::function<int(sd_bus_message*)>& Options, PortalAnswer& Result);
    bool Broken() const;
    void Look();

    static int OnPortalOwnerChanged(sd_bus_message* Message, void* Data, sd_bus_error* Error);
    static int OnSessionClosed(sd_bus_message* Message, void* Data, sd_bus_error* Error);

    struct BusDeleter {
        void operator()(sd_bus* Bus) const;
    };

    Settings settings_;
    std::thread::id owner_;
    State state_ = State::NotAsked;
    std::string failure_;
    std::string lost_;
    std::string lastProblem_;
    std::uint32_t version_ = 0;
    std::uint32_t requests_ = 0;
    std::uint32_t sessions_ = 0;
    std::uint32_t started_ = 0;
    std::string sessionHandle_;
    std::string portalOwner_; // the unique name of the portal that serves the session
    bool portalGone_ = false;
    bool sessionEnded_ = false;
    bool pressFailed_ = false;
    bool registered_ = false;
    std::atomic<bool> withdrawn_ = false;
    std::unique_ptr<sd_bus, BusDeleter> bus_;
    BusSlotPtr ownerWatch_;
    BusSlotPtr closedWatch_;
};

} // namespace glowdance
