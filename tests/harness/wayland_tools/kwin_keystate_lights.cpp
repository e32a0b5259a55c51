// SPDX-License-Identifier: MIT
// kwin-keystate-lights: prints the lock lights as KWin reports them through its keystate
// protocol, which tells the session's lock state to a program that has no window and no
// keyboard focus. One JSON line at the start, then one for every change:
// {"ms":1234,"num":true,"caps":false,"scroll":false}. Ends on SIGINT or SIGTERM.
//
// KWin offers the protocol only to a program named in a desktop entry whose
// X-KDE-Wayland-Interfaces lists org_kde_kwin_keystate.
#include "tests/harness/wayland_tools/tool.h"
#include "tests/support/wayland_client/kwin_protocols.h"
#include "watcher/lights_record.h"

#include <optional>
#include <stdexcept>

namespace glowdance::wayland_test {
namespace {

int Observe() {
    StopOnSignals();
    const Connection connection;
    std::optional<LockLights> printed;
    const KWinKeystate* keystate = nullptr;
    const auto printIfChanged = [&] {
        const std::optional<LockLights> lights = keystate->Lights();
        if (lights && lights != printed) {
            printed = lights;
            PrintLine(
                FormatJson(LightsLine{ElapsedMs(), lights->Num, lights->Caps, lights->Scroll}));
        }
    };
    const KWinKeystate states(connection, printIfChanged);
    keystate = &states;
    if (!connection.Roundtrip() || !states.Lights()) {
        throw std::runtime_error("the compositor did not tell the states");
    }
    RunUntilStopped(connection);
    return 0;
}

} // namespace
} // namespace glowdance::wayland_test

int main() {
    return glowdance::wayland_test::RunTool("kwin-keystate-lights",
                                            glowdance::wayland_test::Observe);
}
