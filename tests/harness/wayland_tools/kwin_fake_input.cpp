// SPDX-License-Identifier: MIT
// kwin-fake-input: real input events for KWin through its fake-input protocol, one command per
// line on standard input; each is answered with "ok" once KWin has handled it:
//   move X Y        the pointer to (X, Y) in the session's coordinates
//   click           a press and a release of the left button
//   key CODE        a press and a release of the key with evdev code CODE
//   press CODE / release CODE
// KWin offers the protocol only to a program named in a desktop entry whose
// X-KDE-Wayland-Interfaces lists org_kde_kwin_fake_input.
#include "tests/harness/wayland_tools/tool.h"
#include "tests/support/wayland_client/kwin_protocols.h"

#include "fake-input-client-protocol.h"

#include <linux/input-event-codes.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace glowdance::wayland_test {
namespace {

constexpr std::uint32_t Released = 0;
constexpr std::uint32_t Pressed = 1;

class FakeInput {
public:
    explicit FakeInput(const Connection& Connection)
        : connection_(Connection), fake_(Connection, "drives end-to-end tests"),
          input_(fake_.Input()), version_(fake_.Version()) {}

    // Returns an error text, or an empty one when the command was sent.
    std::string Execute(const std::string& Line) {
        std::istringstream words(Line);
        std::string command;
        words >> command;
        if (command == "move") {
            double x = 0;
            double y = 0;
            if (!(words >> x >> y)) {
                return "move needs X and Y";
            }
            if (version_ < ORG_KDE_KWIN_FAKE_INPUT_POINTER_MOTION_ABSOLUTE_SINCE_VERSION) {
                return "the compositor cannot place the pointer";
            }
            org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_double(x),
                                                            wl_fixed_from_double(y));
        } else if (command == "click") {
            org_kde_kwin_fake_input_button(input_, BTN_LEFT, Pressed);
            org_kde_kwin_fake_input_button(input_, BTN_LEFT, Released);
        } else if (command == "key" || command == "press" || command == "release") {
            unsigned code = 0;
            if (!(words >> code) || code > KEY_MAX) {
                return command + " needs an evdev key code";
            }
            if (version_ < ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION) {
                return "the compositor takes no keys from this protocol";
            }
            if (command != "release") {
                fake_.Key(code, true);
            }
            if (command != "press") {
                fake_.Key(code, false);
            }
        } else {
            return "unknown command " + command;
        }
        return connection_.Roundtrip() ? "" : "lost the connection to the compositor";
    }

private:
    const Connection& connection_;
    KWinFakeInput fake_;
    org_kde_kwin_fake_input* input_;
    std::uint32_t version_;
};

} // namespace
} // namespace glowdance::wayland_test

int main() {
    using namespace glowdance::wayland_test;
    return RunTool("kwin-fake-input", [] {
        const Connection connection;
        FakeInput fake(connection);
        if (!connection.Roundtrip()) {
            throw std::runtime_error("the compositor refused the program");
        }
        for (std::string line; std::getline(std::cin, line);) {
            const std::string error = fake.Execute(line);
            PrintLine(error.empty() ? "ok" : "error: " + error);
            if (error == "lost the connection to the compositor") {
                return 1;
            }
        }
        return 0;
    });
}
