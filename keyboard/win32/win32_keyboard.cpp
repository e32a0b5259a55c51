// SPDX-License-Identifier: MIT
// The keyboard operations on Windows: the system's own services of user32 and kernel32, with
// their results passed on as they come.
#include "keyboard/win32/win32_keyboard.h"

#include <windows.h>

#include <type_traits>

namespace glowdance {
namespace {

static_assert(std::is_same_v<BYTE, std::uint8_t>);
static_assert(sizeof(BOOL) == sizeof(std::int32_t) && sizeof(DWORD) == sizeof(std::uint32_t));

class Win32Keyboard final : public KeyboardBackend {
public:
    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) override {
        return ::GetKeyboardState(KeyState.data());
    }

    std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) override {
        // The service is declared with a writable buffer but only reads it.
        return ::SetKeyboardState(const_cast<BYTE*>(KeyState.data()));
    }

    void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode, std::uint32_t Flags,
                     std::uint32_t ExtraInfo) override {
        // The extra value is 32 bits wide everywhere above this line; widening it without sign
        // keeps every bit of it as the caller gave it.
        ::keybd_event(VirtualKey, ScanCode, Flags, static_cast<ULONG_PTR>(ExtraInfo));
    }

    void Sleep(std::uint32_t Milliseconds) override { ::Sleep(Milliseconds); }

    [[nodiscard]] std::string Name() const override { return "Windows user32"; }
};

} // namespace

std::unique_ptr<KeyboardBackend> CreateWin32KeyboardBackend(const KeyboardSession& /*Session*/) {
    return std::make_unique<Win32Keyboard>();
}

} // namespace glowdance
