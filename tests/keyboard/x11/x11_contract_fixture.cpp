// SPDX-License-Identifier: MIT
// The X11 backend under the contract, each test on a private X server of its own: the lights as
// the server reports them to xset, and presses made with xdotool, another client. A second
// instance runs on a server without XInput 2, which the backend copes without.
#include "keyboard/x11/x11_keyboard.h"
#include "tests/contract/keyboard_contract.h"
#include "tests/keyboard/x11/xvfb_server.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace glowdance::contract {
namespace {

class X11UnderTest final : public KeyboardUnderTest {
public:
    explicit X11UnderTest(const std::vector<std::string>& ServerArguments)
        : server_(ServerArguments) {
        setenv("DISPLAY", server_.Display().c_str(), 1);
        backend_ = CreateX11KeyboardBackend({"xcb"});
        if (!backend_) {
            throw std::runtime_error("no X11 backend for " + server_.Display());
        }
    }

    KeyboardBackend& Backend() override { return *backend_; }

    void SetLightsFromOutside(const Lights& Wanted) override {
        test::SetLightsFromOutside(server_.Display(), Wanted);
    }
    Lights LightsFromOutside() override { return test::LightsByXset(server_.Display()); }
    void PressFromOutside(std::uint8_t VirtualKey) override {
        test::RunOn(server_.Display(), "xdotool keydown " + KeysymOf(VirtualKey));
    }
    void ReleaseFromOutside(std::uint8_t VirtualKey) override {
        test::RunOn(server_.Display(), "xdotool keyup " + KeysymOf(VirtualKey));
    }
    void LetInputArrive() override { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

private:
    // The keys that the contract presses from outside.
    static std::string KeysymOf(std::uint8_t VirtualKey) {
        static const std::map<std::uint8_t, std::string> keysyms{{0x41, "a"}, {144, "Num_Lock"}};
        return keysyms.at(VirtualKey);
    }

    test::XvfbServer server_;
    std::unique_ptr<KeyboardBackend> backend_;
};

INSTANTIATE_TEST_SUITE_P(
    X11, KeyboardContract,
    ::testing::Values(
        ContractBackend{"X11",
                        [] { return std::make_unique<X11UnderTest>(std::vector<std::string>{}); }},
        ContractBackend{"X11WithoutXInput",
                        [] {
                            return std::make_unique<X11UnderTest>(
                                std::vector<std::string>{"-extension", "XInputExtension"});
                        }}),
    BackendName);

} // namespace
} // namespace glowdance::contract
