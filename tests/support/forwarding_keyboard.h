// SPDX-License-Identifier: MIT
// A keyboard that hands every operation on to another one. A test or a benchmark derives from
// it and overrides only what it changes: a pause that takes real time, or none; a key event that
// waits for the desktop.
#pragma once

#include "keyboard/keyboard_backend.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

namespace glowdance::test {

template <typename Inner = KeyboardBackend> class ForwardingKeyboard : public KeyboardBackend {
public:
    explicit ForwardingKeyboard(std::shared_ptr<Inner> Forwarded)
        : forwarded_(std::move(Forwarded)) {}

    std::int32_t GetKeyboardState(std::span<std::uint8_t, 256> KeyState) override {
        return forwarded_->GetKeyboardState(KeyState);
    }
    std::int32_t SetKeyboardState(std::span<const std::uint8_t, 256> KeyState) override {
        return forwarded_->SetKeyboardState(KeyState);
    }
    void keybd_event(std::uint8_t VirtualKey, std::uint8_t ScanCode, std::uint32_t Flags,
                     std::uint32_t ExtraInfo) override {
        forwarded_->keybd_event(VirtualKey, ScanCode, Flags, ExtraInfo);
    }
    void Sleep(std::uint32_t Milliseconds) override { forwarded_->Sleep(Milliseconds); }
    [[nodiscard]] std::string Name() const override { return forwarded_->Name(); }
    [[nodiscard]] std::string WhyUnreachable() override { return forwarded_->WhyUnreachable(); }
    [[nodiscard]] std::string WhyKeyEventsLost() override { return forwarded_->WhyKeyEventsLost(); }
    void WithdrawQuestion() override { forwarded_->WithdrawQuestion(); }
    [[nodiscard]] std::string LastProblem() override { return forwarded_->LastProblem(); }

protected:
    /// The keyboard that does the work.
    [[nodiscard]] Inner& Forwarded() const { return *forwarded_; }

private:
    std::shared_ptr<Inner> forwarded_;
};

} // namespace glowdance::test
