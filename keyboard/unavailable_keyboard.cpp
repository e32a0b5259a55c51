// SPDX-License-Identifier: MIT
// The keyboard of a program that can reach no real one: the chooser installs it when no backend
// of the build serves the session, and it serves until something else is installed.
#include "keyboard/keyboard_backend.h"
#include "keyboard/keyboard_modules.h"

#include <chrono>
#include <thread>
#include <utility>

namespace glowdance {
namespace {

class UnavailableKeyboard final : public KeyboardBackend {
public:
    explicit UnavailableKeyboard(std::string Why) : why_(std::move(Why)) {}
    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256>) override { return 0; }
    std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256>) override { return 0; }
    // There is no input stream to put the event into; the table reads above already fail, so
    // nothing built on them can claim that a light changed.
    void keybd_event(std::uint8_t, std::uint8_t, std::uint32_t, std::uint32_t) override {}
    void Sleep(std::uint32_t Milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
    }
    [[nodiscard]] std::string Name() const override { return "no keyboard reachable"; }
    [[nodiscard]] std::string WhyUnreachable() override { return why_; }

private:
    std::string why_;
};

} // namespace

std::unique_ptr<KeyboardBackend> CreateUnavailableKeyboardBackend() {
    return CreateUnavailableKeyboardBackend("no real keyboard can be reached");
}

std::unique_ptr<KeyboardBackend> CreateUnavailableKeyboardBackend(std::string Why) {
    return std::make_unique<UnavailableKeyboard>(std::move(Why));
}

} // namespace glowdance
