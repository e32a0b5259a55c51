// SPDX-License-Identifier: MIT
// A stand-in for the desktop portal's RemoteDesktop interface on a private bus, on a thread of
// its own: it answers each request as its script says and records what it was asked.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace glowdance::test {

class FakePortal {
public:
    struct Script {
        std::uint32_t Version = 1;
        std::uint32_t DeviceTypes = 7; // keyboard, pointer, touch screen
        std::uint32_t SelectResponse = 0;
        std::uint32_t StartResponse = 0;
        std::uint32_t StartDevices = 1;
        /// Given back by Start when the caller asked for a grant that lasts.
        std::string RestoreToken;
        /// Start is answered only after Answer() has been called.
        bool HoldStart = false;
        /// CreateSession's answer.
        std::uint32_t CreateResponse = 0;
        /// Key presses are answered with an error.
        bool FailPresses = false;
        /// The portal has the host registry, which takes the caller's application id.
        bool HasRegistry = false;
        /// The portal serves RemoteDesktop at all; without it, only its name is on the bus, as
        /// a portal whose desktop has no remote desktop.
        bool HasRemoteDesktop = true;
        /// The registry answers with an error, as one does that finds no desktop entry of the id.
        bool RegistryRefuses = false;
        /// Called on the portal's thread with each key press (1) or release (0) of the session,
        /// before it is answered: where the presses go on to a compositor. May be empty.
        std::function<void(std::int32_t Code, std::uint32_t State)> Forward;
        /// Each press is answered first and forwarded this much later, as by a compositor that
        /// takes the portal's presses on a thread of its own after the portal has answered.
        std::chrono::milliseconds ForwardLate{0};
        /// Answers ConnectToEIS of a started session with the socket it returns (which the
        /// portal then closes), as version 2 does; empty for a portal whose ConnectToEIS fails.
        std::function<int()> EisSocket;
    };

    struct Keycode {
        std::int32_t Code;
        std::uint32_t State;
        bool operator==(const Keycode&) const = default;
    };

    /// What the portal was asked, in order.
    struct Record {
        std::vector<std::string> Calls;
        std::optional<std::uint32_t> Types;
        std::optional<std::uint32_t> PersistMode;
        std::optional<std::string> RestoreToken;
        std::vector<Keycode> Keycodes;
        /// The session that the last CreateSession made was closed by the caller.
        bool SessionClosed = false;
        /// Every session the caller closed, in order.
        std::vector<std::string> ClosedSessions;
        /// Every request the caller closed (withdrew), in order.
        std::vector<std::string> ClosedRequests;
        /// The parent window that Start was given.
        std::optional<std::string> ParentWindow;
        /// The application ids the host registry was told, and how many calls came before.
        std::vector<std::string> RegisteredAppIds;
        std::size_t CallsBeforeRegister = 0;
        /// The properties read, and how many of them before the registry was told.
        std::size_t PropertyReads = 0;
        std::size_t ReadsBeforeRegister = 0;
    };

    FakePortal(const std::string& Address, Script Plan);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    /// True once the portal holds its name on the bus.
    [[nodiscard]] bool Ready() const { return ready_; }
    /// Answers a held Start.
    void Answer();
    /// Ends the session from the portal's side, as when the user revokes it.
    void CloseSession();
    /// Gives up the portal's name, as when the portal ends.
    void Vanish();
    /// From now on presses are answered as before but go on nowhere, as when the portal's own
    /// backend is gone while the portal still answers for it.
    void StopForwarding() { forwarding_ = false; }
    /// Changes what Start gives back from now on.
    void SetRestoreToken(std::string Token);

    [[nodiscard]] Record Seen() const;
    /// Waits until the record satisfies `Condition`, for a few seconds at most.
    bool WaitFor(const std::function<bool(const Record&)>& Condition) const;

    // The bus's entry points, called on the portal's thread.
    static int CreateSession(sd_bus_message* Message, void* Data, sd_bus_error* Error);
    static int SelectDevices(sd_bus_message* Message, void* Data, sd_bus_error* Error);
    static int Start(sd_bus_message* Message, void* Data, sd_bus_error* Error);
    static int NotifyKeyboardKeycode(sd_bus_message* Message, void* Data, sd_bus_error* Error);
    static int ConnectToEis(sd_bus_message* Message, void* Data, sd_bus_error* Error);
    static int CloseSessionMethod(sd_bus_message* Message, void* Data, sd_bus_error* Error);
    static int CloseRequestMethod(sd_bus_message* Message, void* Data, sd_bus_error* Error);
    static int Register(sd_bus_message* Message, void* Data, sd_bus_error* Error);
    static int GetProperty(sd_bus* Bus, const char* Path, const char* Interface,
                           const char* Property, sd_bus_message* Reply, void* Data,
                           sd_bus_error* Error);

private:
    void Run(std::string Address);
    void Respond(const std::string& Path, std::uint32_t Response,
                 const std::function<int(sd_bus_message*)>& Results);
    void AnswerStart();
    void Change(const std::function<void(Record&)>& Update);

    Script script_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Record record_;
    std::string sessionPath_;
    std::string heldStartPath_;
    std::atomic<bool> ready_ = false;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> answer_ = false;
    std::atomic<bool> close_ = false;
    std::atomic<bool> vanish_ = false;
    std::atomic<bool> forwarding_ = true;
    sd_bus* bus_ = nullptr;
    std::thread thread_;
};

} // namespace glowdance::test
