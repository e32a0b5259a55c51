// SPDX-License-Identifier: MIT
// KWin's own protocols for programs it trusts: the lock state that its keystate protocol tells
// a program without a window, and input made through its fake-input protocol. KWin offers them
// only to a program named in a desktop entry whose X-KDE-Wayland-Interfaces lists them.
#pragma once

#include "tests/support/wayland_client/connection.h"
#include "tests/support/wayland_client/focus_window.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

struct org_kde_kwin_keystate;
struct org_kde_kwin_fake_input;

namespace glowdance::wayland_test {

class KWinKeystate {
public:
    /// Binds the protocol on `Connection`, which must outlive it, and asks for the states;
    /// `Changed` runs on each state KWin tells, on the thread that dispatches the connection.
    /// Throws std::runtime_error when KWin does not offer it.
    explicit KWinKeystate(const Connection& Connection, std::function<void()> Changed = {});
    ~KWinKeystate();
    KWinKeystate(const KWinKeystate&) = delete;
    KWinKeystate& operator=(const KWinKeystate&) = delete;

    /// The lights as KWin told them last, once it has told all three.
    [[nodiscard]] std::optional<LockLights> Lights() const;

private:
    static void OnStateChanged(void* Data, org_kde_kwin_keystate*, std::uint32_t Key,
                               std::uint32_t State);

    org_kde_kwin_keystate* keystate_ = nullptr;
    std::function<void()> changed_;
    std::array<std::optional<bool>, 3> locked_; // by the protocol's key: caps, num, scroll
};

class KWinFakeInput {
public:
    /// Binds the protocol on `Connection`, which must outlive it, and introduces the program
    /// with `Reason`. Throws std::runtime_error when KWin does not offer it.
    KWinFakeInput(const Connection& Connection, const char* Reason);
    ~KWinFakeInput();
    KWinFakeInput(const KWinFakeInput&) = delete;
    KWinFakeInput& operator=(const KWinFakeInput&) = delete;

    [[nodiscard]] org_kde_kwin_fake_input* Input() const { return input_; }
    /// The version bound, which tells the requests KWin takes.
    [[nodiscard]] std::uint32_t Version() const { return version_; }
    /// Sends a press or release of the key with this evdev code.
    void Key(std::uint32_t EvdevCode, bool Pressed) const;

private:
    org_kde_kwin_fake_input* input_ = nullptr;
    std::uint32_t version_ = 0;
};

} // namespace glowdance::wayland_test
