// SPDX-License-Identifier: MIT
// wayland-focus-lights: a plain window, titled "Lights observer", that prints the lock state the
// compositor tells it while it has the keyboard focus, for compositors that tell it to no one
// else. One JSON line per change:
//   {"ms":1234,"focus":true,"num":true,"caps":false,"scroll":false}   (state while focused)
//   {"ms":1300,"focus":false}                                       (focus lost)
//   {"ms":1400,"pointer":"enter","x":12,"y":40} / {"ms":..,"pointer":"button"}
//   {"ms":10,"keyboard":true,"pointer":false}                         (the seat's devices)
// The window is 160 x 60 pixels unless the one argument says WIDTHxHEIGHT. Ends on SIGINT or
// SIGTERM.
#include "tests/harness/wayland_tools/tool.h"
#include "tests/support/wayland_client/focus_window.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace glowdance::wayland_test {
namespace {

// The opening of a JSON line: {"ms":1234
std::string Start() {
    return R"({"ms":)" + std::to_string(ElapsedMs());
}

std::string Bool(bool Value) {
    return Value ? "true" : "false";
}

std::string Place(int X, int Y) {
    return R"(,"x":)" + std::to_string(X) + R"(,"y":)" + std::to_string(Y) + "}";
}

// Prints the window's focus and, while it has it, the lock state; only a change of what a line
// says is printed again.
class FocusRecord {
public:
    void Report(const FocusWindow& Window) {
        std::string what;
        if (!Window.Focused()) {
            what = R"(,"focus":false})";
        } else if (const std::optional<LockLights> locks = Window.Locks()) {
            what = R"(,"focus":true,"num":)" + Bool(locks->Num) + R"(,"caps":)" +
                   Bool(locks->Caps) + R"(,"scroll":)" + Bool(locks->Scroll) + "}";
        } else {
            return;
        }
        if (what != last_) {
            last_ = what;
            PrintLine(Start() + what);
        }
    }

private:
    std::string last_;
};

int Observe(const WindowLook& Look) {
    StopOnSignals();
    const Connection connection;
    FocusRecord record;
    const FocusWindow* window = nullptr;
    const bool motion = std::getenv("LIGHTS_OBSERVER_MOTION") != nullptr;
    WindowEvents events{
        // Some compositors have no keyboard or pointer until an input device exists.
        .Devices =
            [](bool Keyboard, bool Pointer) {
                PrintLine(Start() + R"(,"keyboard":)" + Bool(Keyboard) + R"(,"pointer":)" +
                          Bool(Pointer) + "}");
            },
        .Focus = [&](bool) { record.Report(*window); },
        .Modifiers =
            [&] {
                if (window->Focused()) {
                    record.Report(*window);
                }
            },
        .PointerEntered = [](int X,
                             int Y) { PrintLine(Start() + R"(,"pointer":"enter")" + Place(X, Y)); },
        .PointerMoved =
            [motion](int X, int Y) {
                if (motion) {
                    PrintLine(Start() + R"(,"pointer":"motion")" + Place(X, Y));
                }
            },
        .ButtonPressed = [] { PrintLine(Start() + R"(,"pointer":"button"})"); },
    };
    const FocusWindow observer(connection, Look, std::move(events));
    window = &observer;
    RunUntilStopped(connection);
    return 0;
}

} // namespace
} // namespace glowdance::wayland_test

int main(int argc, char** argv) {
    using namespace glowdance::wayland_test;
    WindowLook look{.Title = "Lights observer", .AppId = "org.example.LightsObserver"};
    if (argc > 2 || (argc == 2 && std::sscanf(argv[1], "%dx%d", &look.Width, &look.Height) != 2) ||
        look.Width < 1 || look.Height < 1 || look.Width > 4096 || look.Height > 4096) {
        std::fprintf(stderr, "usage: wayland-focus-lights [WIDTHxHEIGHT]\n");
        return 2;
    }
    return RunTool("wayland-focus-lights", [&] { return Observe(look); });
}
