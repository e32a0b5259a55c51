// SPDX-License-Identifier: MIT
// The simulated keyboard under the contract: its own lights, and its user's presses.
#include "keyboard/simulated/simulated_keyboard.h"
#include "tests/contract/keyboard_contract.h"

namespace glowdance::contract {
namespace {

// Runs the shared keyboard contract on the simulated keyboard. Every call of the factory below
// makes a new adapter with a keyboard of its own, so no lights or held keys pass from one to the
// next. The backend and the outside view work on that one keyboard, so what either side does shows
// on the other.
class SimulatedUnderTest final : public KeyboardUnderTest {
public:
    KeyboardBackend& Backend() override { return keyboard_; }

    void SetLightsFromOutside(const Lights& Wanted) override {
        for (std::size_t i = 0; i < LockKeys.size(); ++i) {
            keyboard_.SetLight(LockKeys[i], Wanted[i]);
        }
    }
    // Index i stands for LockKeys[i] here as in SetLightsFromOutside; both must keep that order.
    Lights LightsFromOutside() override {
        return {keyboard_.Light(LockKeys[0]), keyboard_.Light(LockKeys[1]),
                keyboard_.Light(LockKeys[2])};
    }
    void PressFromOutside(std::uint8_t VirtualKey) override { keyboard_.UserPress(VirtualKey); }
    void ReleaseFromOutside(std::uint8_t VirtualKey) override { keyboard_.UserRelease(VirtualKey); }

private:
    SimulatedKeyboard keyboard_;
};

INSTANTIATE_TEST_SUITE_P(Simulated, KeyboardContract,
                         ::testing::Values(ContractBackend{
                             "simulated", [] { return std::make_unique<SimulatedUnderTest>(); }}),
                         BackendName);

} // namespace
} // namespace glowdance::contract
