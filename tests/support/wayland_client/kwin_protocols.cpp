// SPDX-License-Identifier: MIT
#include "tests/support/wayland_client/kwin_protocols.h"

#include "fake-input-client-protocol.h"
#include "keystate-client-protocol.h"

#include <utility>

namespace glowdance::wayland_test {

// Wraps two KWin protocol objects for tests: one collects the lock states KWin reports, the other
// sends key presses and releases. The keystate constructor attaches its listener before it asks
// for the states. Each answer then passes through OnStateChanged into locked_, from which Lights
// reads. The answers come only as the connection's events are dispatched, so Lights has nothing to
// give straight after construction.
KWinKeystate::KWinKeystate(const Connection& Connection, std::function<void()> Changed)
    : keystate_(Connection.Require<org_kde_kwin_keystate>(org_kde_kwin_keystate_interface, 4)),
      changed_(std::move(Changed)) {
    // libwayland keeps the pointer to the listener rather than a copy, so the table has to outlive
    // this constructor.
    static constexpr org_kde_kwin_keystate_listener listener{.stateChanged = OnStateChanged};
    org_kde_kwin_keystate_add_listener(keystate_, &listener, this);
    org_kde_kwin_keystate_fetchStates(keystate_);
}

KWinKeystate::~KWinKeystate() {
    org_kde_kwin_keystate_destroy(keystate_);
}

std::optional<LockLights> KWinKeystate::Lights() const {
    const auto& num = locked_[ORG_KDE_KWIN_KEYSTATE_KEY_NUMLOCK];
    const auto& caps = locked_[ORG_KDE_KWIN_KEYSTATE_KEY_CAPSLOCK];
    const auto& scroll = locked_[ORG_KDE_KWIN_KEYSTATE_KEY_SCROLLLOCK];
    if (!num || !caps || !scroll) {
        return std::nullopt;
    }
    return LockLights{*num, *caps, *scroll};
}

void KWinKeystate::OnStateChanged(void* Data, org_kde_kwin_keystate*, std::uint32_t Key,
                                  std::uint32_t State) {
    auto& self = *static_cast<KWinKeystate*>(Data);
    // A key number of 3 or more has no slot and is dropped, though changed_ still runs for it.
    if (Key < self.locked_.size()) {
        // A latched lock lasts for one key only; the lights show only a locked one.
        self.locked_[Key] = State == ORG_KDE_KWIN_KEYSTATE_STATE_LOCKED;
    }
    if (self.changed_) {
        self.changed_();
    }
}

KWinFakeInput::KWinFakeInput(const Connection& Connection, const char* Reason) {
    input_ = Connection.Require<org_kde_kwin_fake_input>(org_kde_kwin_fake_input_interface, 4,
                                                         &version_);
    org_kde_kwin_fake_input_authenticate(input_, "Glowdance tests", Reason);
}

KWinFakeInput::~KWinFakeInput() {
    org_kde_kwin_fake_input_destroy(input_);
}

void KWinFakeInput::Key(std::uint32_t EvdevCode, bool Pressed) const {
    // libwayland only buffers the request; it leaves for KWin when the connection is flushed.
    org_kde_kwin_fake_input_keyboard_key(input_, EvdevCode, Pressed ? 1 : 0);
}

} // namespace glowdance::wayland_test
