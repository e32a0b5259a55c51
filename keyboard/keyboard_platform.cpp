// SPDX-License-Identifier: MIT
#include "keyboard/keyboard_platform.h"

#include <utility>

namespace glowdance {
namespace {

std::shared_ptr<KeyboardBackend>& Slot() {
    static std::shared_ptr<KeyboardBackend> backend = CreateUnavailableKeyboardBackend();
    return backend;
}

} // namespace

// Out of line, so that the interface's virtual table and type information live in the library
// alone and every program sees the same ones.
KeyboardBackend::~KeyboardBackend() = default;

std::shared_ptr<KeyboardBackend> InstallKeyboardBackend(std::shared_ptr<KeyboardBackend> Backend) {
    if (!Backend) {
        Backend = CreateUnavailableKeyboardBackend();
    }
    return std::exchange(Slot(), std::move(Backend));
}

KeyboardBackend& InstalledKeyboardBackend() {
    return *Slot();
}

std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) {
    return Slot()->GetKeyboardState(KeyState);
}

std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) {
    return Slot()->SetKeyboardState(KeyState);
}

void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode, std::uint32_t Flags,
                 std::uint32_t ExtraInfo) {
    Slot()->keybd_event(VirtualKey, ScanCode, Flags, ExtraInfo);
}

void Sleep(std::uint32_t Milliseconds) {
    Slot()->Sleep(Milliseconds);
}

bool KeyEventsLost() {
    return !Slot()->WhyKeyEventsLost().empty();
}

std::string LastKeyboardProblem() {
    std::string problem = Slot()->LastProblem();
    // One line, whatever a platform's message held.
    for (char& c : problem) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return problem;
}

} // namespace glowdance
