// SPDX-License-Identifier: MIT
// The key presses of a remote desktop session sent straight to the compositor over the EIS
// connection that the desktop portal hands out (RemoteDesktop version 2, ConnectToEIS): one
// socket that the compositor reads in order, instead of one D-Bus call through the portal for
// each press. The program is an EI sender; the compositor offers it a seat, the seat a keyboard.
// Built on libei where the build has it; without it no connection is ever made (Available()).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace glowdance {

class EisKeyboard {
public:
    /// How long the compositor may take to offer its keyboard, or to answer a round trip, before
    /// the connection counts as lost. Far above what either takes, even on a loaded machine.
    static constexpr std::chrono::milliseconds DefaultPatience{2000};

    /// True where this build can speak EI at all.
    [[nodiscard]] static bool Available();

    /// Takes the socket `Fd` (it is closed in any case), introduces the program as a sender and
    /// waits until the compositor has given it a keyboard device that may send. Null when there
    /// is none within `Patience`, with the reason in `Why`.
    [[nodiscard]] static std::unique_ptr<EisKeyboard>
    Connect(int Fd, std::string& Why, std::chrono::milliseconds Patience = DefaultPatience);

    virtual ~EisKeyboard() = default;
    EisKeyboard(const EisKeyboard&) = delete;
    EisKeyboard& operator=(const EisKeyboard&) = delete;

    /// Presses or releases the key with this evdev code as one frame and returns once it is
    /// sent, as a keyboard's own events go: the compositor reads the connection in order, so it
    /// has the key before anything sent later and once the next round trip is answered. Waits
    /// only while the compositor keeps its keyboard paused. False once the connection is lost
    /// (then and later); Lost() says why.
    virtual bool Key(std::uint16_t EvdevCode, bool Pressed) = 0;

    /// One round trip, after which the compositor has every key sent before it; false once the
    /// connection is lost.
    virtual bool Ping() = 0;

    /// A round trip where keys were sent since the last one, so that the compositor has them
    /// all; nothing more otherwise. False once the connection is lost.
    virtual bool Confirm() = 0;

    /// Reads what the compositor sent meanwhile, without waiting; false once the connection is
    /// lost.
    virtual bool StillConnected() = 0;

    /// Why the connection is lost; empty while it is not.
    [[nodiscard]] virtual const std::string& Lost() const = 0;

    /// The key events sent so far on this connection, for diagnostics and tests.
    [[nodiscard]] virtual std::uint64_t KeysSent() const = 0;

protected:
    EisKeyboard() = default;
};

} // namespace glowdance
