// SPDX-License-Identifier: MIT
// The Win32 backend under the contract: the lights as GetKeyState reports them to this thread,
// and presses sent with the system's own keybd_event. The test window holds the focus, since
// the system updates a thread's table only as that thread takes its key messages.
#include "keyboard/win32/win32_keyboard.h"
#include "tests/contract/keyboard_contract.h"
#include "tests/keyboard/win32/system_keyboard.h"

#include <chrono>
#include <stdexcept>

namespace glowdance::contract {
namespace {

using wintest::FocusWindow;

class Win32UnderTest final : public KeyboardUnderTest {
public:
    Win32UnderTest() : backend_(CreateWin32KeyboardBackend({"windows"})) {
        if (!backend_ || !FocusWindow::Instance().TakeFocus()) {
            throw std::runtime_error("the test window could not take the keyboard focus");
        }
        wintest::PumpMessages();
        found_ = LightsFromOutside();
        table_ = wintest::SystemTable();
    }

    // Every test starts from the keyboard as the one before found it.
    ~Win32UnderTest() override {
        try {
            SetLightsFromOutside(found_);
            wintest::SetSystemTable(table_);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the keyboard could not be put back: " << error.what();
        }
    }

    KeyboardBackend& Backend() override { return *backend_; }

    void SetLightsFromOutside(const Lights& Wanted) override {
        for (std::size_t i = 0; i < LockKeys.size(); ++i) {
            if (wintest::SystemToggled(LockKeys[i]) != Wanted[i]) {
                Key(LockKeys[i], false);
                Key(LockKeys[i], true);
            }
        }
        if (!wintest::WaitUntil([&] { return LightsFromOutside() == Wanted; })) {
            throw std::runtime_error("the lock keys did not reach the wanted state");
        }
    }
    Lights LightsFromOutside() override {
        return {wintest::SystemToggled(LockKeys[0]), wintest::SystemToggled(LockKeys[1]),
                wintest::SystemToggled(LockKeys[2])};
    }
    // As a user's hand would, each waits until this thread has taken the key's message: the
    // system brings a thread's table up to date with the keyboard as it takes its input.
    void PressFromOutside(std::uint8_t VirtualKey) override { Key(VirtualKey, false); }
    void ReleaseFromOutside(std::uint8_t VirtualKey) override { Key(VirtualKey, true); }
    void LetInputArrive() override { wintest::WaitForMessages(std::chrono::milliseconds(10)); }

    // The system keeps the down bit and the toggle bit of an entry.
    [[nodiscard]] std::uint8_t KeptOf(std::uint8_t Stored) const override { return Stored & 0x81; }
    // GetKeyState answers from this thread's table, the one SetKeyboardState writes; another
    // thread has a table of its own that no input reaches.
    [[nodiscard]] bool LightsSeenApartFromTheTable() const override { return false; }

private:
    static void Key(std::uint8_t VirtualKey, bool Released) {
        wintest::SystemKey(VirtualKey, Released);
        if (!wintest::WaitUntil([&] { return wintest::SystemDown(VirtualKey) != Released; })) {
            throw std::runtime_error("a key event did not reach the test window");
        }
    }

    std::unique_ptr<KeyboardBackend> backend_;
    Lights found_{};
    wintest::Table table_{};
};

INSTANTIATE_TEST_SUITE_P(Win32, KeyboardContract,
                         ::testing::Values(ContractBackend{
                             "Win32", [] { return std::make_unique<Win32UnderTest>(); }}),
                         BackendName);

} // namespace
} // namespace glowdance::contract
