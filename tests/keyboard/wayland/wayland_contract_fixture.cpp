// SPDX-License-Identifier: MIT
// The Wayland backend under the contract, each test on a KWin of its own started headless. A
// window of the test's plays the toolkit: the backend reads on its display while the window has
// the keyboard focus. The backend presses keys through a fake desktop portal on a private bus,
// which hands them to KWin as real input; from outside, KWin's keystate protocol shows the
// lights and its fake-input protocol presses keys, both on a connection of their own.
#include "keyboard/wayland/evdev_keys.h"
#include "keyboard/wayland/wayland_keyboard.h"
#include "tests/contract/keyboard_contract.h"
#include "tests/keyboard/wayland/kwin_desktop.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace glowdance::contract {
namespace {

std::uint32_t EvdevOf(std::uint8_t VirtualKey) {
    const std::optional<std::uint16_t> code = EvdevCodeOfVirtualKey(VirtualKey);
    if (!code) {
        throw std::invalid_argument("no evdev code for virtual key " + std::to_string(VirtualKey));
    }
    return *code;
}

class WaylandUnderTest final : public KeyboardUnderTest {
public:
    WaylandUnderTest() {
        desktop_.StartPortal();
        backend_ = CreateWaylandKeyboardBackend(desktop_.Session());
        if (!backend_) {
            throw std::runtime_error("no Wayland backend for the test's KWin");
        }
    }
    ~WaylandUnderTest() override { backend_.reset(); } // its objects live on the window's display

    KeyboardBackend& Backend() override { return *backend_; }

    void SetLightsFromOutside(const Lights& Wanted) override {
        const Lights switchable = Switchable();
        for (std::size_t i = 0; i < LockKeys.size(); ++i) {
            if (switchable[i] && desktop_.Outside().Now()[i] != Wanted[i]) {
                PressFromOutside(LockKeys[i]);
                ReleaseFromOutside(LockKeys[i]);
            }
        }
        desktop_.WaitForLights(Wanted);
    }
    Lights LightsFromOutside() override { return desktop_.Outside().Now(); }
    void PressFromOutside(std::uint8_t VirtualKey) override {
        desktop_.Outside().Key(EvdevOf(VirtualKey), true);
    }
    void ReleaseFromOutside(std::uint8_t VirtualKey) override {
        desktop_.Outside().Key(EvdevOf(VirtualKey), false);
    }
    void LetInputArrive() override { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

    // The standard keymap ties no modifier to Scroll Lock, so no compositor lights it.
    [[nodiscard]] Lights Switchable() const override { return {true, true, false}; }

private:
    test::KWinDesktop desktop_;
    std::unique_ptr<KeyboardBackend> backend_;
};

INSTANTIATE_TEST_SUITE_P(Wayland, KeyboardContract,
                         ::testing::Values(ContractBackend{
                             "KWin", [] { return std::make_unique<WaylandUnderTest>(); }}),
                         BackendName);

} // namespace
} // namespace glowdance::contract
